// quenbridge_binding.h: how a modem channel (feeder or receiver) reaches the serial port library:
// the path in the registry value QuenbridgeDll of its channel key, loaded at run time, and the one
// serial library object of the process obtained through GetQuenbridge and handed back through
// FreeQuenbridge when the channel goes.
#pragma once
#include <functional>
#include <string>

#include "serial/serial_library_object.h"

// Owned by one modem channel object, for its whole life; used by the thread that owns the channel.
// Owns the loaded library and one reference of the serial library object. Not copyable.
class QuenbridgeBinding {
public:
    // The texts a channel shows (there is no message box in a plug-in: the channel writes them to its
    // debug log and reports them as an error event).
    static constexpr const char* kLoadFailed = "unable to load the library";
    static constexpr const char* kNoFunction = "unable to get function pointer";
    static constexpr const char* kNoObject = " m_Comm == NULL";  // feeders only

    using Report = std::function<void(const std::string&)>;

    QuenbridgeBinding() = default;
    // Hands the object back with FreeQuenbridge (reporting kNoFunction when the export is missing)
    // and unloads the library.
    ~QuenbridgeBinding();
    QuenbridgeBinding(const QuenbridgeBinding&) = delete;
    QuenbridgeBinding& operator=(const QuenbridgeBinding&) = delete;

    // Reads QuenbridgeDll below `channels` ("Feeders" or "Receivers") \ `modem` ("GSMMODEM" or
    // "CDMAMODEM"), loads the library from that path (an absolute path to a regular file only),
    // and calls GetQuenbridge. False when there is no object; each failure is passed to `report` (a
    // null object only for feeders). Call once. `report` is kept for the destructor, so whatever it
    // uses must outlive this binding.
    bool Bind(const std::string& channels, const std::string& modem, const Report& report);

    // The serial library object; null when binding failed. Borrowed: valid while this binding lives.
    CSerialLibraryObject* Comm() const { return m_Comm; }
    // Why there is no object, naming the registry value and the path it holds: not set, not an
    // absolute path, the file's own error ("No such file or directory"), not a file, the loader's words,
    // the missing export. For the debug log and the channel's report of a failed connect; "" when bound.
    const std::string& FailureDetail() const { return m_strDetail; }

private:
    void* m_hQuenbridge = nullptr;           // the loaded library
    CSerialLibraryObject* m_Comm = nullptr;  // one reference, given back on destruction
    Report m_Report;
    std::string m_strDetail;
};
