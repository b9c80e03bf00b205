// quenbridge_library.cpp: the process-wide serial library object.
#include "serial/quenbridge_library.h"

#include <memory>
#include <mutex>
#include <new>

#include "platform/format.h"
#include "serial/quenbridge_log.h"
#include "serial/shared_serial_object.h"

namespace {

// "QuenbridgeLock" and what it guards.
struct LibraryState {
    std::mutex lock;
    std::unique_ptr<CSharedSerialObject> object;  // guarded by lock
    int references = 0;                           // guarded by lock
};

// A function-local static, so the state is built on first use and one instance is shared by every
// caller in the process.
LibraryState& State() {
    static LibraryState state;
    return state;
}

}  // namespace

CSerialLibraryObject* AcquireQuenbridge() {
    LibraryState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // Only the first acquire after the count has returned to zero builds a new object; later
    // acquires share that object.
    if (!state.object) {
        try {
            // If construction throws, null is returned and the count stays as it was.
            state.object = std::make_unique<CSharedSerialObject>();
        } catch (const std::exception& failure) {
            QuenbridgeLog().Write(std::string("\n GetQuenbridge - cannot create the object: ") +
                                  failure.what());
            return nullptr;
        }
    }
    ++state.references;
    QuenbridgeLog().Write(Format("libRefCount:%d", state.references));
    return state.object.get();
}

void ReleaseQuenbridge(CSerialLibraryObject* object) {
    LibraryState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    // After the last release the object is reset, so a further release of the same pointer
    // compares against null and is ignored.
    if (object == nullptr || object != state.object.get()) {
        return;
    }
    // The count is clamped at zero before destruction, so the next acquire starts again at 1.
    if (--state.references <= 0) {
        state.references = 0;
        state.object.reset();
    }
}

int QuenbridgeReferenceCount() {
    LibraryState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    return state.references;
}
