// A trusted application keeps its handle set and services until it dies, so the service
// library's records are never freed; leak checking in tests ignores exactly those.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:tipc_add_service\nleak:tipc_hset_create\n";
}
