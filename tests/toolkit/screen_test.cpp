/*
 * Checks that a fresh program starts with a blank corner cell.
 */
#include <gtest/gtest.h>

#include "support/test_program.h"

TEST(Smoke, Builds) { TestProgram p; EXPECT_EQ(p.Char(1, 1), ' '); }
