#include "app/dialogue.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "app/read_power.h"
#include "app/run.h"
#include "platform/signals.h"

namespace {

constexpr const char* kMenuLines[] = {
    "        *********************************\n",
    "        *                               *\n",
    "        *     Quorvex_pi version 1.0    *\n",
    "        *     by Tessaly Brennwick      *\n",
    "        *                               *\n",
    "        *********************************\n",
    "Computation of Pi using the Gauss-Brent-Salamin AGM algorithm\n",
    "Number of digits is a power of 2\n",
    "Memory needed is roughly 10.375*number of digits\n",
    "Please enter the power of two for which the calculation will be done\n",
    "10 ( 1k digits)     17 (128k digits)     24 ( 16M digits)\n",
    "11 ( 2k digits)     18 (256k digits)     25 ( 32M digits)\n",
    "12 ( 4k digits)     19 (512k digits)     26 ( 64M digits)\n",
    "13 ( 8k digits)     20 (  1M digits)     27 (128M digits)\n",
    "14 (16k digits)     21 (  2M digits)     28 (256M digits)\n",
    "15 (32k digits)     22 (  4M digits)     29 (512M digits)\n",
    "16 (64k digits)     23 (  8M digits) \n",
};

// The dialogue's texts: the start and end stamps, one "." per AGM pass, shown
// at once, the computing time and the notice before the file is written.
class DialogueConsole final : public RunConsole {
 public:
  void planned(const Workspace&, std::time_t start) override {
    std::printf("Calculation starts %s", std::ctime(&start));
  }
  void allocation_failed() override {
    std::fputs("Allocation Failure!\n", stdout);
    std::fflush(stdout);
  }
  void stage_begins(RunStage stage, int) override {
    // The dots must show as they come: what is buffered goes out before the
    // first pass, and every dot is flushed.
    if (stage == RunStage::sqrt_half) std::fflush(stdout);
  }
  void agm_pass_ends(int) override {
    std::fputs(".", stdout);
    std::fflush(stdout);
  }
  void computed(double computing_time, std::time_t end) override {
    std::printf("\nTotal computing time = %f\n", computing_time);
    std::printf("Calculation ends %s", std::ctime(&end));
    std::fputs("Now printing final result...\n", stdout);
    std::fflush(stdout);
  }
};

}  // namespace

int run_dialogue(const RunHooks& hooks) {
  ignore_console_and_size_signals();
  for (const char* line : kMenuLines) std::fputs(line, stdout);

  const std::optional<int> power = read_power(stdin);
  if (!power) {
    std::fprintf(stderr, "Invalid choice: enter a whole number from %d to %d\n", kSmallestPower,
                 kLargestDialoguePower);
    return 2;
  }
  // The dialogue checks the decimals too but says nothing when they match:
  // its console text stays what it always was.
  RunRequest request;
  request.n = *power;
  request.hooks = hooks;
  DialogueConsole console;
  return run_request(request, console);
}
