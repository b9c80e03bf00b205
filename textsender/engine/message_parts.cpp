/*
 * Cuts a byte string into numbered parts of at most a fixed size. The constructor clamps the size
 * and limit and works out a first part count. Next then builds each part from a prefix, any tail
 * Carry kept, and fresh content, moving a shared position and part index forward. CutShort reads
 * that state once Next has stopped.
 */
#include "textsender/engine/message_parts.h"

#include <algorithm>

#include "platform/format.h"

namespace {

// Ceiling division, with part_size at least 1 from the constructor: 400 bytes in parts of 160 give
// 3.
int PartsFor(std::size_t length, std::size_t part_size) {
    return static_cast<int>((length + part_size - 1) / part_size);
}

// Turns ASCII into UTF-16LE by giving each byte a zero high byte, so "1/3\n" becomes 8 bytes.
std::string Widen(const std::string& ascii) {
    std::string wide;
    for (char c : ascii) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    return wide;
}

}  // namespace

MessageParts::MessageParts(std::string content, int part_size, bool unicode, int sms_limit)
    : m_strContent(std::move(content)),
      m_nPartSize(part_size > 0 ? static_cast<std::size_t>(part_size) : 1),
      m_bUnicode(unicode),
      m_nLimit(sms_limit > 0 ? sms_limit : 1) {
    if (m_bUnicode && m_nPartSize > 1) {
        m_nPartSize &= ~static_cast<std::size_t>(1);  // whole code units only
    }
    const std::size_t length = m_strContent.size();
    m_nPartCount = PartsFor(length, m_nPartSize);
    // Prefixes take room from the content, so the count is worked out again with them. For 400
    // bytes in 160 that is 3 parts, the prefix "3/3\n" is 4 bytes, and 400 + 3*4 = 412 still gives
    // 3. Empty content gives 0 and stays 0.
    if (m_nPartCount != 1) {
        const std::size_t prefix = Prefix(m_nPartCount).size();  // "n/n\n", the longest of its count
        m_nPartCount = PartsFor(length + static_cast<std::size_t>(m_nPartCount) * prefix, m_nPartSize);
    }
}

std::string MessageParts::Prefix(int index) const {
    // An index past the count shows itself as the count.
    const std::string text = Format("%d/%d\n", index, std::max(m_nPartCount, index));
    return m_bUnicode ? Widen(text) : text;
}

bool MessageParts::Next(std::string& part) {
    if (m_nIndex > m_nLimit) {
        return false;
    }
    part.clear();
    if (m_nPartCount != 1) {
        // A carry can push content past the announced last part, as in "3/3" after two ".../2"
        // parts.
        if (m_nIndex > m_nPartCount) {
            m_nPartCount = m_nIndex;
        }
        part = Prefix(m_nIndex);
    }
    part += m_strTail;
    const bool had_tail = !m_strTail.empty();
    m_strTail.clear();
    std::size_t room = part.size() < m_nPartSize ? m_nPartSize - part.size() : 0;
    room = std::min(room, m_strContent.size() - m_nPosition);
    if (m_bUnicode) {
        room &= ~static_cast<std::size_t>(1);
    }
    // No room and no tail means the content is used up or only an odd Unicode byte is left. Moving
    // the index past the limit makes every later call return false at once.
    if (room == 0 && !had_tail) {
        m_nIndex = m_nLimit + 1;  // nothing left to send
        return false;
    }
    part.append(m_strContent, m_nPosition, room);
    m_nPosition += room;
    ++m_nIndex;
    m_strLast = part;
    return true;
}

void MessageParts::Carry(int chars) {
    if (chars <= 0 || m_bUnicode) {
        return;
    }
    const std::size_t count = std::min(static_cast<std::size_t>(chars), m_strLast.size());
    m_strTail = m_strLast.substr(m_strLast.size() - count);
}

bool MessageParts::CutShort() const {
    // A Unicode text's odd last byte is no character, and is never sent.
    const std::size_t smallest = m_bUnicode ? 2 : 1;
    // Next also moves the index past the limit when it ends normally, so the unsent bytes decide.
    // 400 bytes with limit 3 end with 0 left (false); with limit 2 they end with 88 left (true).
    return m_nIndex > m_nLimit && (m_strContent.size() - m_nPosition >= smallest || !m_strTail.empty());
}
