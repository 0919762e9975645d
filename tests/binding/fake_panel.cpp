// A stand-in for libQuboDll.so that only counts its calls. Built twice:
// complete, and with Qubo_BackRegister left out of the exports.
#include "panel/qubo.h"

#include "call_counter.h"

namespace {
testlib::CallCounter calls;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int FakePanel_Calls(const char* name) { return calls.count(name); }
__attribute__((visibility("default"))) int FakePanel_TotalCalls(void) { return calls.total(); }

int Qubo_OpenCom(int) { return calls.hit("Qubo_OpenCom"), 0; }
int Qubo_CloseCom(void) { return calls.hit("Qubo_CloseCom"), 0; }
int Qubo_ReadRegister(void) { return calls.hit("Qubo_ReadRegister"), 0; }
int Qubo_BackRegister(int, int, const unsigned char*) { return calls.hit("Qubo_BackRegister"), 1; }

}  // extern "C"
