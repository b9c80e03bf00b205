// curl_once.h: the one initialisation of libcurl, shared by the files of the HTTP client.
#pragma once

// Initialises libcurl the first time it is called; safe from any thread.
void InitialiseCurlOnce();
