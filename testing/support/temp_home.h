// temp_home.h: a fresh, private instance folder for one test.
#pragma once
#include <string>

// Owned by one test. Creates a temporary folder, points VANTRELL_HOME at it for the test's life,
// then restores the old value and removes the folder. Not copyable.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Path() const { return m_Path; }
    // A path inside the folder; creates the parent folders.
    std::string File(const std::string& relative) const;
    // Writes bytes to a file inside the folder and returns its path.
    std::string Write(const std::string& relative, const std::string& bytes) const;
    // The whole content of a file, "" when it cannot be read.
    static std::string Read(const std::string& path);

private:
    std::string m_Path;
    std::string m_OldHome;
    bool m_HadOldHome = false;
};
