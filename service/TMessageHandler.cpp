/*
 * A hidden window that hands session-change notifications to its Worker and leaves every other
 * message to the base window.
 */
#include "TMessageHandler.h"

#include "Worker.h"

TMessageHandler::TMessageHandler(Worker* worker) : wl::HiddenWindow(L"MessageHandler"), WorkerRef(worker) {}

LRESULT TMessageHandler::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WTSSESSION_CHANGE) {
        WorkerRef->OnSessionChange(wParam, lParam);
        return 0;
    }
    return wl::HiddenWindow::Dispatch(message, wParam, lParam);
}
