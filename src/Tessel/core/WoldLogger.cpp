/*
 * Sends each log message to an interceptor if one is set, otherwise to the console logger, and
 * then to an optional second output. All of them share one process-wide state, and the public
 * entry points other than Dispatch call Init first so that the console exists. SetLogging silences
 * the console alone; both callbacks still receive every message.
 */
#include "Tessel/core/WoldLogger.h"

#include <atomic>
#include <memory>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace wold {

namespace {

// The callbacks are swapped as shared pointers so a dispatch running on a
// worker thread never sees a half-replaced callable.
struct LoggerState {
  std::shared_ptr<spdlog::logger> console;
  std::shared_ptr<const WoldLogger::Callback> interceptor;
  std::shared_ptr<const WoldLogger::Callback> secondOutput;
  std::atomic<bool> initialised{false};
  std::atomic<bool> logging{true};
  std::once_flag once;
};

LoggerState& state() {
  static LoggerState s;
  return s;
}

// An empty callback becomes a null pointer, which is how a caller removes one set earlier.
std::shared_ptr<const WoldLogger::Callback> makeHolder(const WoldLogger::Callback& cb) {
  if (!cb) return nullptr;
  return std::make_shared<const WoldLogger::Callback>(cb);
}

}  // namespace

void WoldLogger::Init() {
  LoggerState& s = state();
  // Pairs with the release store below: a thread that reads true here also sees the finished
  // console pointer.
  if (s.initialised.load(std::memory_order_acquire)) return;
  std::call_once(s.once, [&s] {
    // A logger already registered under this name is reused, because spdlog throws when a name is
    // registered twice.
    auto existing = spdlog::get("WoldLogger");
    s.console = existing ? existing : spdlog::stdout_color_mt("WoldLogger", spdlog::color_mode::automatic);
    // spdlog starts at info level, which would drop Debug messages.
    s.console->set_level(spdlog::level::debug);
    s.initialised.store(true, std::memory_order_release);
  });
}

void WoldLogger::Dispatch(int level, const std::string& text) {
  LoggerState& s = state();
  // The local shared pointer keeps the callable alive through the call, even if another thread
  // replaces it meanwhile.
  if (auto icpt = std::atomic_load(&s.interceptor)) {
    (*icpt)(level, text);
  } else if (s.logging.load(std::memory_order_relaxed) && s.console) {
    // Our level numbers coincide with the console logger's (debug 1 .. error 4).
    s.console->log(static_cast<spdlog::level::level_enum>(level), spdlog::string_view_t(text));
  }
  if (auto second = std::atomic_load(&s.secondOutput)) (*second)(level, text);
}

void WoldLogger::Debug(const std::string& text) { Init(); Dispatch(LevelDebug, text); }
void WoldLogger::Info(const std::string& text) { Init(); Dispatch(LevelInfo, text); }
void WoldLogger::Warn(const std::string& text) { Init(); Dispatch(LevelWarn, text); }
void WoldLogger::Error(const std::string& text) { Init(); Dispatch(LevelError, text); }

void WoldLogger::SetInterceptor(const Callback& callback) {
  Init();
  auto old = std::atomic_exchange(&state().interceptor, makeHolder(callback));
  old.reset();  // the previous callable dies after the new one is in place
}

void WoldLogger::SetSecondOutput(const Callback& callback) {
  Init();
  auto old = std::atomic_exchange(&state().secondOutput, makeHolder(callback));
  old.reset();
}

void WoldLogger::SetLogging(bool enabled) {
  Init();
  state().logging.store(enabled, std::memory_order_relaxed);
}

}  // namespace wold
