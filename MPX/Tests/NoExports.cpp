// A shared library that is no plugin: it has neither createIf nor releaseIf.
extern "C" int vxcoreNoExports() {
    return 0;
}
