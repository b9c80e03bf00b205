// instance_home.h: where the running gateway's instance folder is, and whether a folder holds one.
#pragma once
#include <string>

// $VANTRELL_HOME, else "/var/lib/vantrell". Read at every call, so tests can point it elsewhere.
std::string InstanceHome();

// A path below the instance folder: InstancePath("run/x.lock") -> "<home>/run/x.lock".
std::string InstancePath(const std::string& relative);

// The file that makes a folder an instance: vantrell-setup writes it, every program reads its settings
// from it. A folder without it is a typo, an unset variable or a folder nobody set up.
inline constexpr const char* kInstanceMarkerFile = "registry.reg";

// True when `folder` holds the registry file of an instance (a regular file, or a link to one).
bool IsInstanceFolder(const std::string& folder);

// "" when `folder` holds an instance; otherwise one line, without the program's name and without a line
// end, that says which folder holds no instance and how to make or choose one.
std::string NoInstanceText(const std::string& folder);

// For the programs: when `folder` holds no instance, writes "<program>: " and NoInstanceText to
// standard error and returns false.
bool CheckInstanceFolder(const char* program, const std::string& folder);
