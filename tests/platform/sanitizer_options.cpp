// Under AddressSanitizer, forking a process whose quarantine holds hundreds of megabytes of freed
// memory costs tens of milliseconds, and the crash-safety test forks a thousand writers.  A
// smaller quarantine still catches the use-after-free faults of these short tests.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
