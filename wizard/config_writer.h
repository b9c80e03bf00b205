// config_writer.h: the configuration component the wizard hands its values to on Finish.
//
// The wizard calls the eight operations in this order: SetComPort, SetCountryCode, SetMessageSize,
// SetSmscNumber, SetPortSettings, SetSmtpServer, AddMailingDomain (once per domain, none for an empty
// list), ApplyConfiguration. Nothing is stored before ApplyConfiguration.
#pragma once
#include <memory>
#include <string>
#include <vector>

// Results of ApplyConfiguration; the wizard relies on 1 and 0.
inline constexpr int kConfigApplied = 1;
inline constexpr int kConfigRegistryNotWritable = 0;
inline constexpr int kConfigValuesRefused = 2;  // nothing stored: a value the system could not use

// Created by the wizard window at Finish and used there only; one thread.
class ConfigWriter {
public:
    virtual ~ConfigWriter() = default;

    virtual void SetComPort(const std::string& port) = 0;  // "3" for COM3; "" for a port without number
    virtual void SetCountryCode(const std::string& code) = 0;
    virtual void SetMessageSize(const std::string& size) = 0;
    virtual void SetSmscNumber(const std::string& number) = 0;
    virtual void SetPortSettings(const std::string& settings) = 0;  // "9600,8,N,1,H"
    virtual void SetSmtpServer(const std::string& server) = 0;
    virtual void AddMailingDomain(const std::string& domain) = 0;
    // `result` holds the number of domains on the way in and one of the results above on the way out.
    virtual void ApplyConfiguration(int& result) = 0;
};

// The gateway's own component: stores the values in the instance registry in one write.
//   Feeders\GSMMODEM     Port (DWORD, only for a numbered port), Params, MsgSize (DWORD)
//   Receivers\GSMMODEM   Port (DWORD, only for a numbered port), Params
//   System               CountryCode, SMSCNumber, SmtpServer (each only when not empty)
//   Domains              "1", "2", ... replaced by the domains given (left as it is when none are)
// The channel in use (Feeders\Protocol, Receivers\Protocol) is the console's choice and stays as it is.
std::unique_ptr<ConfigWriter> CreateRegistryConfigWriter();

// What the registry writer stores besides the layout's own names.
namespace WizardRegistry {
inline constexpr const char* kCountryCode = "CountryCode";
inline constexpr const char* kSMSCNumber = "SMSCNumber";
inline constexpr int kMessageSizeMin = 1;
inline constexpr int kMessageSizeMax = 250;
inline constexpr int kComPortMin = 1;
inline constexpr int kComPortMax = 32767;
}  // namespace WizardRegistry
