/*
 * Takes incoming messages from an XML file. The constructor reads the file's path from the
 * registry, and Connect reads and parses the whole file into a pugixml document. FetchMessage then
 * walks the root's element children from the NodeIndex registry value and hands out the next entry
 * that has both attributes, and ConfirmMessage writes NodeIndex past it once it is stored.
 * NodeIndex is read again at every fetch, not kept, so the registry alone says where a cycle
 * starts; m_bAwaiting pairs each confirm with one fetch, and m_bUnrecorded holds back fetches
 * until a failed write succeeds.
 */
#include "pollserver/pollers/xml_message_poller.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/debug_log.h"
#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/cp1252.h"
#include "platform/system_error.h"
#include "pollserver/pollers/xml_file_text.h"

namespace {

namespace L = RegistryLayout;

// Joins the Receivers key and the XML subkey name with a backslash; reading the path, reading
// NodeIndex and writing it all open this same key under the root.
std::string XmlKey() {
    return std::string(L::Receivers::kKey) + "\\" + L::Receivers::kXML;
}

}  // namespace

// The path is read once per poller; when the key cannot be opened it stays empty, and every
// Connect then fails with the "names no message file" reason.
CXMLMessagePoller::CXMLMessagePoller(CDebugLog* log)
    : m_pLog(log), m_pDocument(std::make_unique<pugi::xml_document>()) {
    Log("\n Opening Registry Key for Receivers");
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.OpenKey(L::kRoot) && key.OpenSubKey(XmlKey())) {
        Log("\n Opened XMLParserPoller Key to read");
        Log("\n Getting Value of XMLFilePath");
        m_strFilePath = key.QueryStringValue(L::Receivers::kXMLFilePath);
        Log("\n Closing Registry Key");
        key.CloseSubKey();
    }
    key.CloseKey();
}

CXMLMessagePoller::~CXMLMessagePoller() = default;

void CXMLMessagePoller::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

bool CXMLMessagePoller::Connect() {
    // Cleared before any check, so a failed Connect leaves no entry awaiting and no document from
    // an earlier load; FetchMessage returns false while m_bLoaded is false.
    m_bAwaiting = false;
    m_pDocument->reset();
    m_bLoaded = false;
    if (m_strFilePath.empty()) {
        Log("\n XMLFilePath is empty: no message file to read");
        SetFailureReason("XMLFilePath (Receivers\\XML) names no message file");
        return false;
    }
    // The default options read no document type declaration; pugixml never resolves entities other
    // than XML's own and character references.
    errno = 0;
    // errno is zeroed first so that, when the stream fails without setting it, the reason falls
    // back to the plain "cannot be opened" text.
    std::ifstream file(m_strFilePath, std::ios::binary);
    if (!file) {
        const int error = errno;
        const std::string why = error != 0 ? SystemErrorText(error) : std::string("it cannot be opened");
        Log("\n Unable to load the XML message file " + m_strFilePath + ": " + why);
        SetFailureReason(why);
        return false;
    }
    // The parser hands out UTF-8; a file in a single-byte encoding is made UTF-8 first, so its
    // values come back whole.
    XmlFileText text = PrepareXmlFileText(
        std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    if (!text.Note.empty()) {
        Log("\n " + m_strFilePath + ": " + text.Note);
    }
    // encoding_auto lets pugixml tell UTF-16 or UTF-32 from the mark or the bytes around "<"; for
    // converted text, encoding_utf8 keeps it from guessing again.
    const pugi::xml_parse_result result =
        m_pDocument->load_buffer(text.Bytes.data(), text.Bytes.size(), pugi::parse_default,
                                 text.IsUtf8 ? pugi::encoding_utf8 : pugi::encoding_auto);
    if (!result) {
        const std::string why = std::string("not a well-formed XML document: ") + result.description() +
                                " at offset " + std::to_string(result.offset);
        Log("\n Unable to load the XML message file " + m_strFilePath + ": " + why);
        SetFailureReason(why);
        return false;
    }
    m_bLoaded = true;
    return true;
}

// Opens the key afresh on each call; false when the key is gone or the write leaves a registry
// error, and callers then treat the index as not recorded.
bool CXMLMessagePoller::WriteNodeIndex(std::uint32_t index) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey(L::kRoot) || !key.OpenSubKey(XmlKey())) {
        Log("\n NodeIndex not written: the key Receivers\\XML cannot be opened");
        return false;
    }
    key.SetDWORDValue(L::Receivers::kNodeIndex, index);
    if (key.GetLastError() != 0) {
        Log("\n NodeIndex not written: registry error " + std::to_string(key.GetLastError()));
        return false;
    }
    return true;
}

bool CXMLMessagePoller::FetchMessage(std::string& mobile, std::string& message, std::string& /*reserved*/,
                                     int /*reserved_number*/) {
    Log("\n Fetching message");
    m_bAwaiting = false;
    if (!m_bLoaded) {
        return false;
    }
    // Example: entry 0 stored but writing 1 failed, so m_nUnrecorded is 1; this fetch writes 1
    // first, then reads 1 back and hands out entry 1, never entry 0 again.
    if (m_bUnrecorded) {
        if (!WriteNodeIndex(m_nUnrecorded)) {
            Log("\n No entry is taken until NodeIndex records the entries already stored");
            return false;
        }
        m_bUnrecorded = false;
    }
    Log("\n Opening Registry Key for XML");
    std::uint32_t index = 0;
    {
        CRegistryKey key(HKEY_LOCAL_MACHINE);
        // Without the key the position is unknown and could not be recorded either: counting from
        // the first entry would store the whole file again, and the same entry at every fetch.
        if (!key.OpenKey(L::kRoot) || !key.OpenSubKey(XmlKey())) {
            Log("\n NodeIndex cannot be read: the key Receivers\\XML cannot be opened; no entry is taken");
            return false;
        }
        Log("\n Getting Value of NodeIndex");
        index = key.QueryDWORDValue(L::Receivers::kNodeIndex);
        Log("\n Closing Registry Key");
    }
    const pugi::xml_node root = m_pDocument->document_element();
    std::uint32_t position = 0;
    // Only element children are counted, so comments, processing instructions and whitespace text
    // never shift the index; position is counted up even for skipped entries, so after a match it
    // is that entry's index plus one.
    for (pugi::xml_node entry = root.first_child(); entry; entry = entry.next_sibling()) {
        if (entry.type() != pugi::node_element) {
            continue;
        }
        if (position++ < index) {
            continue;
        }
        std::string number;
        std::string text;
        // When a name occurs twice the last one counts.
        for (pugi::xml_attribute attribute = entry.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            // Values come as UTF-8; the request holds the system's single-byte characters.
            if (std::strcmp(attribute.name(), "MobileNo") == 0) {
                number = Utf8ToCp1252(attribute.value());
            } else if (std::strcmp(attribute.name(), "Message") == 0) {
                text = Utf8ToCp1252(attribute.value());
            }
        }
        // Empty values are judged after conversion; the index is written past the entry at once,
        // so later cycles neither log it again nor stop at it; when that write fails the fetch
        // ends.
        if (number.empty() || text.empty()) {
            Log("\n Entry " + std::to_string(position - 1) + " (<" + entry.name() + ">) of " + m_strFilePath +
                " has no " + (number.empty() ? "MobileNo" : "Message") + " and is passed over");
            if (!WriteNodeIndex(position)) {
                return false;
            }
            continue;
        }
        mobile = number;
        message = text;
        // The value NodeIndex takes once this entry is stored; nothing is written here, so an
        // entry never confirmed as stored is found at the same index by the next fetch.
        m_nNext = position;
        m_bAwaiting = true;
        return true;
    }
    return false;
}

void CXMLMessagePoller::ConfirmMessage(bool stored) {
    // Writes only for an entry handed out and then stored; a confirm with no fetch before it, or a
    // second confirm, finds m_bAwaiting false and changes nothing.
    if (m_bAwaiting && stored && !WriteNodeIndex(m_nNext)) {
        // The entry is a request file now: it must not be handed out again.
        m_bUnrecorded = true;
        m_nUnrecorded = m_nNext;
    }
    m_bAwaiting = false;
}
