// deployment_config.h: installation values that the registry does not hold, read from
// $VANTRELL_HOME/deployment.conf.
//
// The file holds "Name=value" lines; a line whose first non-blank character is "#" is a comment.
// Names match without regard to case; the value is everything after the first "=", blanks around
// it removed, so a value may itself contain "=" or "#". A missing file, a missing name or an unusable
// value leaves the default. The names:
//
//   DbUser                 login name for the data source "Vantrell" when the registry's System key
//                          cannot be opened (default "sa")
//   DbPassword             password for that login, in clear or in the protected "prot1:" form
//                          (default "quilt")
//   ScrambleKey            key of the reversible scramble of console and multicast user passwords:
//                          exactly 8 upper-case letters (default "TORBLENK"); keep it for the life of
//                          the database, which can be read back only with the key that wrote it
//   HttpGatewayBase        base address ("http://" and a host) of the gateway of protocol "HTTP",
//                          whose host also serves the counter page
//   Http3GatewayBase       base address of the gateway of protocol "HTTP3" (also used by "GLOBALSMS")
//   Http4GatewayBase       base address of the gateway of protocol "HTTP4"
//   ClickatellGatewayBase  base address of the service of protocol "Clickatell_HTTP"
//
// Gateway base addresses lose trailing "/" characters: callers append "/" and the page.
#pragma once
#include <string>
#include <vector>

struct DeploymentConfig {
    std::string DbUser;
    std::string DbPassword;  // always in clear here
    std::string ScrambleKey;
    std::string HttpGatewayBase;
    std::string Http3GatewayBase;
    std::string Http4GatewayBase;
    std::string ClickatellGatewayBase;

    // One line per value that was refused or a line that was not understood (never a secret).
    std::vector<std::string> Warnings;
};

// The defaults, as used when the file says nothing.
DeploymentConfig DefaultDeploymentConfig();

// Reads one file; a file that cannot be read gives the defaults (and a warning unless it is missing).
DeploymentConfig LoadDeploymentConfig(const std::string& path);

// $VANTRELL_HOME/deployment.conf.
std::string DeploymentConfigPath();

// The configuration of this process, loaded from DeploymentConfigPath() at the first call and kept.
// Safe from any thread.
const DeploymentConfig& Deployment();

// Loads the file again (tests that change VANTRELL_HOME). References handed out before stay valid but
// see the new values; call it only while no other thread reads the configuration.
void ReloadDeployment();

// The text of a fresh deployment.conf: every name with its default, each explained in a comment.
std::string DeploymentConfigTemplate();
