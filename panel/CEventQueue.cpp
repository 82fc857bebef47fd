/*
 * Defines the panel's one queue, which reads the system tick clock.
 */
#include "CEventQueue.h"

CEventQueue g_EventQueue;
