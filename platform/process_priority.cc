#include "platform/process_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr TNiceValues kNiceByLevel[] = {
    {19, 19}, {10, 12}, {10, 11}, {0, 0}, {-5, -6}, {-10, -12}, {-20, -20},
};

}  // namespace

std::optional<TNiceValues> NiceValuesForLevel(int level) {
  if (level < 0 || level > 6) return std::nullopt;
  return kNiceByLevel[level];
}

void SetProcessPriorityLevel(int level) {
  std::optional<TNiceValues> nice = NiceValuesForLevel(level);
  if (!nice) return;
  // The system may refuse either change; the level is a wish, not a demand.
  static_cast<void>(setpriority(PRIO_PROCESS, static_cast<id_t>(getpid()), nice->process));
  static_cast<void>(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice->thread));
}
