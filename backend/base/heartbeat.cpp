/*
 * Keeps one heartbeat pointer per thread; each scope saves the pointer it replaces and restores
 * it, so nested scopes unwind.
 */
#include "backend/base/heartbeat.h"

namespace tendra {

namespace {
thread_local Heartbeat* tCurrentHeartbeat = nullptr;
}  // namespace

Heartbeat* CurrentHeartbeat() { return tCurrentHeartbeat; }

ScopedHeartbeat::ScopedHeartbeat(Heartbeat* heartbeat) : previous_(tCurrentHeartbeat) { tCurrentHeartbeat = heartbeat; }
ScopedHeartbeat::~ScopedHeartbeat() { tCurrentHeartbeat = previous_; }

}  // namespace tendra
