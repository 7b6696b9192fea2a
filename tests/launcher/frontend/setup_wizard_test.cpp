// The first-run setup wizard.
#include <gtest/gtest.h>
