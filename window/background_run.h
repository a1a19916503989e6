#pragma once

#include <chrono>
#include <functional>

#include "engine/run_observer.h"

class QWidget;

namespace kerno {

// How long work runs before its progress dialog shows: a run that ends sooner shows nothing.
inline constexpr std::chrono::milliseconds kProgressDialogDelay{500};

// Runs `work` on a worker thread and returns when it has ended, rethrowing what it threw.
// Meanwhile `owner` keeps painting but takes no input; once the work has lasted `dialogDelay`
// a progress dialog tells how much of the log has been read, and its stop button makes the
// observer handed to `work` report Cancelled(). The worker's calls cross to this thread only
// through atomics, read by a timer here.
//
// The owner's close box stops the work as the stop button does. Then, once the work has
// ended, whatever it ended with is dropped, the owner closes as soon as the caller is back in
// the event loop, and false is returned; otherwise true.
bool RunInBackground(QWidget& owner, const std::function<void(RunObserver&)>& work,
                     std::chrono::milliseconds dialogDelay = kProgressDialogDelay);

}  // namespace kerno
