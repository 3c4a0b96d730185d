// Test support for the trace tests: process environment and the user's
// option store, the two things the trace reads from outside the fakes.
#pragma once

#include <cstdint>
#include <string>

// Sets (or, with an empty value, clears) an environment variable of this
// process, seen by libraries loaded later and by getenv calls in them.
void set_test_env(const std::string& name, const std::string& value);

// Points the user's option store at a file of the test (store_path) holding
// "DebugFlush" = value. False where the store cannot be redirected (Windows
// reads the real HKEY_CURRENT_USER key, which a test must not touch).
bool seed_user_debug_flush(const std::string& store_path, uint32_t value);
