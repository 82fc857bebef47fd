#pragma once
// The scheduler's hidden notification window: passes session-change messages
// (WM_WTSSESSION_CHANGE) to its Worker and everything else to the default
// handling. Created on, and served by, the thread that constructs it.
#include "HiddenWindow.h"

class Worker;

class TMessageHandler : public wl::HiddenWindow {
public:
    explicit TMessageHandler(Worker* worker);

    Worker* WorkerRef;   // not owned

protected:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) override;
};
