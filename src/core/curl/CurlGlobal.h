#pragma once

namespace vesk::curl {

// Initializes libcurl's process-wide state once, before the first handle is
// made. Safe to call from any thread, any number of times; the state is kept
// for the rest of the process.
void ensureGlobalInitialized();

} // namespace vesk::curl
