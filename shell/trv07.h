// The exported procedure: no arguments, no result; it works on the calling
// thread's host context (host::current()).
#pragma once

extern "C" void TRV07();
