/*
 * Gives each test a folder made by mkdtemp and points VANTRELL_HOME at it, saving the earlier
 * value to restore in the destructor. File, Write and Read resolve and access paths inside that
 * folder.
 */
#include "testing/support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

TempHome::TempHome() {
    // The flag lets the destructor tell an unset variable from an empty one.
    if (const char* old = std::getenv("VANTRELL_HOME")) {
        m_OldHome = old;
        m_HadOldHome = true;
    }
    std::string pattern = (fs::temp_directory_path() / "vantrell-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the buffer in place, so `pattern` then holds the created
    // folder's name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary instance folder");
    }
    m_Path = pattern;
    setenv("VANTRELL_HOME", m_Path.c_str(), 1);
}

TempHome::~TempHome() {
    if (m_HadOldHome) {
        setenv("VANTRELL_HOME", m_OldHome.c_str(), 1);
    } else {
        unsetenv("VANTRELL_HOME");
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_Path, ignored);
}

std::string TempHome::File(const std::string& relative) const {
    fs::path path = fs::path(m_Path) / relative;
    // This overload throws when the folders cannot be made.
    fs::create_directories(path.parent_path());
    return path.string();
}

std::string TempHome::Write(const std::string& relative, const std::string& bytes) const {
    std::string path = File(relative);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string TempHome::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so the range is empty and the result
    // is "".
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
