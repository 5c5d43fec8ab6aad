// The main of every test binary: each test runs between a record of the process state and its restore,
// so that a binary passes run whole and in any order, as well as one test per process.
#include <gtest/gtest.h>

#include <memory>

#include "support/ProcessState.h"

namespace {

class KeepProcessState : public ::testing::EmptyTestEventListener {
  // Start and end bracket the fixture's construction and destruction.
  void OnTestStart(const ::testing::TestInfo&) override {
    record_ = std::make_unique<testing_support::StateRecord>(testing_support::StateScope::Test);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { record_.reset(); }

  std::unique_ptr<testing_support::StateRecord> record_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new KeepProcessState);
  return RUN_ALL_TESTS();
}
