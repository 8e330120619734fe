// What the unit tests' backend was asked to do.
#pragma once

#include <string>
#include <vector>

#include "classes.h"

struct TestBackendRecord {
    int shows = 0;
    std::vector<TRect> invalidated;
    std::vector<std::string> errors;
    std::vector<std::string> fatalErrors;
};

TestBackendRecord& TestBackendLog();
