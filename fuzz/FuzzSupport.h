#pragma once

// Every undefined-behaviour report stops the fuzzer, except the framework's own listed in
// ubsan.supp; the same whether the target runs from scripts/fuzz.sh or by hand.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" WAVECASK_UBSAN_SUPPRESSIONS;
}
