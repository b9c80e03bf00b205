// held_message.h: the message a receiver has handed to the poll thread, kept until the poll thread
// confirms it was stored, and handed out again when it was not.
#pragma once
#include <string>

// A value inside one receiver; only the poll thread that owns the receiver touches it.
class HeldMessage {
public:
    // The message that was not stored, handed out again: it then awaits confirmation once more.
    // False when there is none to hand out again.
    bool OfferAgain(std::string& mobile, std::string& message) {
        if (m_State != State::kOfferAgain) {
            return false;
        }
        mobile = m_strNumber;
        message = m_strText;
        m_State = State::kAwaitingConfirmation;
        return true;
    }

    // Keeps a message just handed out until it is confirmed.
    void Hold(const std::string& mobile, const std::string& message) {
        m_strNumber = mobile;
        m_strText = message;
        m_State = State::kAwaitingConfirmation;
    }

    bool AwaitingConfirmation() const { return m_State == State::kAwaitingConfirmation; }

    // Stored: the message is forgotten. Not stored: the next OfferAgain hands it out. Nothing happens
    // unless a message awaits confirmation.
    void Confirm(bool stored) {
        if (m_State != State::kAwaitingConfirmation) {
            return;
        }
        if (stored) {
            m_State = State::kNone;
            m_strNumber.clear();
            m_strText.clear();
        } else {
            m_State = State::kOfferAgain;
        }
    }

private:
    enum class State { kNone, kAwaitingConfirmation, kOfferAgain };

    State m_State = State::kNone;
    std::string m_strNumber;
    std::string m_strText;
};
