#include "core/log.h"
#include "core/trace.h"

int main(int argc, char** argv) {
    zg::traceRestart();
    zg::log(zg::LogLevel::Info, "app", "Zenvar Games starting");
    return 0;
}
