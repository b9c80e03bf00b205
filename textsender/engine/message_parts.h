// message_parts.h: cutting a message's text into the parts the channel sends, with their "i/n"
// prefixes and the tail a channel could not send carried into the next part.
#pragma once
#include <string>

// Owned by one sending thread for one message. Holds a copy of the text.
//
// A part is at most `part_size` bytes: prefix, carried tail, then the next content bytes. With more
// than one part each starts with "i/n\n". A Unicode text (UTF-16, little-endian) is cut only between
// code units and its prefix is written in UTF-16 as well. At most `sms_limit` parts are made (0 counts
// as 1); content beyond the last part is not sent.
class MessageParts {
public:
    MessageParts(std::string content, int part_size, bool unicode, int sms_limit);

    // The part count the first prefix shows (later parts may raise it when a carry pushed content on).
    int PartCount() const { return m_nPartCount; }
    // The next part; false when there is none (all content sent, or the limit reached).
    bool Next(std::string& part);
    // After sending the part from Next: the channel left `chars` characters at its end unsent; they
    // open the next part.
    void Carry(int chars);
    // True once Next has ended at the limit while content, or a tail the channel left, was still
    // unsent: the recipient got fewer parts than the prefixes announce.
    bool CutShort() const;

private:
    std::string Prefix(int index) const;

    std::string m_strContent;
    std::size_t m_nPartSize;
    bool m_bUnicode;
    int m_nLimit;
    int m_nPartCount = 0;
    int m_nIndex = 1;             // number of the next part
    std::size_t m_nPosition = 0;  // next content byte
    std::string m_strTail;
    std::string m_strLast;  // the part Next gave last
};
