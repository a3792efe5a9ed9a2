// The end-to-end test programs' entry: GoogleTest's flags, then the settings (--program=... and so
// on). A failing test leaves a picture of the screen as it was in the shots folder, if one is given.
#include <gtest/gtest.h>

#include "Driver.h"
#include "Setup.h"

namespace {

class ShotOnFailure : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const std::string& shots = e2e::Setting("shots");
    if (shots.empty() || !info.result()->Failed()) return;
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (char& c : name)
      if (c == '/' || c == '\\' || c == ':') c = '_';
    CreateDirectoryA(shots.c_str(), nullptr);
    e2e::SaveShot(nullptr, shots + "\\" + name + "-failed.bmp");
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Places are read in physical pixels whatever the system's DPI.
  SetProcessDPIAware();
  ::testing::InitGoogleTest(&argc, argv);
  e2e::ParseSettings(argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ShotOnFailure);
  return RUN_ALL_TESTS();
}
