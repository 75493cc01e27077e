/*
 * Hands the whole run to the startup routine and returns its exit code.
 */
#include "Startup.h"

int main() {
    return ks::RunDudUrur7342();
}
