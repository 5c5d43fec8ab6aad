#include "platform/engine/Engine.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/engine/Errors.h"

namespace platform::engine {

namespace {
Engine* g_engine = nullptr;

const Clock& PickClock(const EngineConfig& config, std::unique_ptr<Clock>& own) {
  if (config.clock) return *config.clock;
  own = std::make_unique<SteadyClock>();
  return *own;
}
}  // namespace

Engine::Engine(EngineConfig config)
    : clock_(PickClock(config, ownClock_)),
      time_(clock_),
      log_(config.logStream),
      prefs_(config.persistentDataPath, log_),
      resources_(config.builtinResources, log_),
      http_(std::make_unique<HttpClient>(log_)),
      previous_(g_engine) {
  app_.version = config.version;
  app_.platform = config.platform;
  app_.persistentDataPath = config.persistentDataPath;
  app_.dataPath = config.dataPath;
  app_.webServerAddress = config.webServerAddress;
  scheduler_.SetFailureSink([this](std::exception_ptr e) { log_.Exception(e); });
  AddService(FramePhase::Network, [this] { http_->DeliverCompletions(); });
  g_engine = this;
}

Engine::~Engine() {
  // Transfers stop first: no worker callback may reach a component or request being destroyed.
  http_->Shutdown();
  DestroyObjectsAndTasks();
  // One step at a time, last added first: a step may remove another or add one (a state made at the end).
  while (!endSteps_.empty()) {
    while (!endSteps_.empty()) {
      auto step = std::move(endSteps_.back().second);
      endSteps_.pop_back();
      try {
        step();
      } catch (...) {
        log_.Exception(std::current_exception());
      }
    }
    DestroyObjectsAndTasks();
  }
  if (g_engine == this) g_engine = previous_;
}

void Engine::DestroyObjectsAndTasks() {
  // Components go before the tasks, so routines see their objects gone; the tasks' frames then run their
  // destructors against the services.
  while (!objects_.empty()) {
    components_.clear();
    auto objects = std::move(objects_);
    objects_.clear();
    objects.clear();
  }
  scheduler_.End();
}

Engine& Engine::Current() {
  if (!g_engine) throw InvalidOperationError("no engine: create a platform::engine::Engine first");
  return *g_engine;
}

Engine* Engine::TryCurrent() noexcept { return g_engine; }

GameObject& Engine::CreateGameObject(std::string name) {
  objects_.push_back(std::make_unique<GameObject>(*this, std::move(name), activeScene_));
  return *objects_.back();
}

void Engine::DontDestroyOnLoad(GameObject& object) { object.scene_ = GameObject::kPersistentScene; }

void Engine::Destroy(GameObject& object) { object.destroying_ = true; }

void Engine::DestroySceneObjects(int scene) {
  for (auto& go : objects_) {
    if (go->scene_ == scene) go->destroying_ = true;
  }
  FlushDestroyed();
}

void Engine::Register(Component& c) {
  c.order_ = nextOrder_++;
  components_.push_back(&c);
}

void Engine::RunHook(Component& c, void (*hook)(Component&)) {
  try {
    hook(c);
  } catch (const std::exception& e) {
    log_.Exception(e);
  } catch (...) {
    log_.Exception(std::current_exception());
  }
}

void Engine::RunFrame() {
  time_.BeginFrame();
  log_.DispatchPending();

  // 1. First-frame hooks, also for components that a first-frame hook adds.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (c->started_ || c->owner_->destroying_) continue;
    c->started_ = true;
    if (c->hooks_->onFirstFrame) RunHook(*c, c->hooks_->onFirstFrame);
  }
  // 2. Per-frame hooks of the components that had their first frame; later additions wait.
  const std::size_t count = components_.size();
  for (std::size_t i = 0; i < count && i < components_.size(); ++i) {
    Component* c = components_[i];
    if (!c->started_ || c->owner_->destroying_ || !c->hooks_->onFrame) continue;
    RunHook(*c, c->hooks_->onFrame);
  }
  // 3. Network completions, then the continuations that became ready.
  RunServices(FramePhase::Network);
  scheduler_.Tick(time_.ScaledTime(), time_.FrameCount());
  // 4. Frame-stepped routines.
  scheduler_.StepRoutines();
  // 5. The asset package system's slice.
  RunServices(FramePhase::Assets);
  // Routines waiting on an operation that finished in that slice go on now, not a frame later.
  scheduler_.StepFinishedWaits();
  // 6. The interface pass.
  gui_.BeginPass();
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (!c->started_ || c->owner_->destroying_ || !c->hooks_->onGuiPass) continue;
    RunHook(*c, c->hooks_->onGuiPass);
  }
  gui_.EndPass();
  // 7. Destroyed objects go.
  FlushDestroyed();
}

void Engine::Run() {
  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  while (!app_.QuitRequested()) {
    RunFrame();
    const int fps = app_.targetFrameRate > 0 ? app_.targetFrameRate : 60;
    next += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps));
    const auto now = clock::now();
    if (next > now) {
      std::this_thread::sleep_until(next);
    } else {
      next = now;  // fell behind: do not try to catch up with a burst of frames
    }
  }
}

std::uint64_t Engine::AddService(FramePhase phase, std::function<void()> service) {
  services_.push_back({nextServiceId_, phase, std::move(service)});
  return nextServiceId_++;
}

void Engine::RemoveService(std::uint64_t id) {
  std::erase_if(services_, [id](const Service& s) { return s.id == id; });
}

std::uint64_t Engine::AddEndStep(std::function<void()> step) {
  endSteps_.emplace_back(nextServiceId_, std::move(step));
  return nextServiceId_++;
}

void Engine::RemoveEndStep(std::uint64_t id) {
  std::erase_if(endSteps_, [id](const auto& s) { return s.first == id; });
}

void Engine::RunServices(FramePhase phase) {
  // Services added during the phase wait for the next frame; one removed during it does not run again.
  std::vector<std::uint64_t> ids;
  for (auto& s : services_) {
    if (s.phase == phase) ids.push_back(s.id);
  }
  for (auto id : ids) {
    auto it = std::find_if(services_.begin(), services_.end(), [id](const Service& s) { return s.id == id; });
    if (it == services_.end()) continue;
    auto run = it->run;  // the service may remove itself while it runs
    try {
      run();
    } catch (...) {
      log_.Exception(std::current_exception());
    }
  }
}

void Engine::FlushDestroyed() {
  bool any = std::any_of(objects_.begin(), objects_.end(), [](auto& go) { return go->destroying_; });
  if (!any) return;
  std::erase_if(components_, [](Component* c) { return c->owner_->destroying_; });
  // Move the doomed objects out first: a destructor may create or destroy objects.
  std::vector<std::unique_ptr<GameObject>> doomed;
  for (auto& go : objects_) {
    if (go->destroying_) doomed.push_back(std::move(go));
  }
  std::erase_if(objects_, [](auto& go) { return !go; });
  doomed.clear();
}

std::string SimpleTypeName(const std::type_info& info) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : info.name();
  std::free(demangled);
  // Drop template arguments and namespaces: "ns::Foo<int>" -> "Foo".
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace platform::engine
