// quenbridge_library.h: the one serial library object of the process and its reference count, behind
// the exports GetQuenbridge and FreeQuenbridge of Quenbridge.so.
#pragma once
#include "serial/serial_library_object.h"

// Creates the object when there is none and adds a reference; null (count unchanged) when it cannot
// be created. Logs "libRefCount:%d". Safe from any thread ("QuenbridgeLock").
CSerialLibraryObject* AcquireQuenbridge();

// Drops a reference of the current object and destroys it with the last one; any other pointer
// (null included) is ignored. Safe from any thread.
void ReleaseQuenbridge(CSerialLibraryObject* object);

// The current reference count (for tests).
int QuenbridgeReferenceCount();
