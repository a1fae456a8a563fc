// The platform's diag test-method library: starts a test method and hands
// back a stdio stream connected to it.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// Starts test method NAME; a null pointer when it cannot be started.
FILE *diagOpenTmethod(const char *name);
// Delivers the parameter text to the test method; negative when not delivered.
int32_t diagSendparamToTmethod(FILE *stream, const char *params, const char *name);

} // extern "C"
