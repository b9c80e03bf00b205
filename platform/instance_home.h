// instance_home.h: where the running gateway's instance folder is.
#pragma once
#include <string>

// $VANTRELL_HOME, else "/var/lib/vantrell". Read at every call, so tests can point it elsewhere.
std::string InstanceHome();

// A path below the instance folder: InstancePath("run/x.lock") -> "<home>/run/x.lock".
std::string InstancePath(const std::string& relative);
