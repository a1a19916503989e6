/*
 * Keeps a thread-local observer pointer, which scopes set and restore, so that deep code can learn
 * of a stop.
 */
#include "engine/threads/cancel_point.h"

#include "engine/run_error.h"

namespace kerno {

namespace {

thread_local RunObserver* current = nullptr;

}  // namespace

CancelScope::CancelScope(RunObserver* observer) : previous_(current) {
  current = observer;
}

// Scopes on a thread must end in reverse order.
CancelScope::~CancelScope() {
  current = previous_;
}

RunObserver* CancelScope::Current() {
  return current;
}

void ThrowIfCancelled() {
  if (current != nullptr && current->Cancelled()) throw RunError(RunError::Kind::Cancelled, "");
}

}  // namespace kerno
