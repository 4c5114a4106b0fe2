// A fixed number of worker threads over a numbered set of tasks: each worker takes the next task
// as soon as it is free, so that a task that takes long holds only its own worker.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/error.h"

namespace companions {

template <typename Output>
class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;
  using Work = std::function<Output(size_t task)>;

  // Starts min(workers, tasks) threads that run `work` for the tasks 0 to tasks - 1, in that
  // order. `work` runs on several threads at once and must hold what it uses (it may outlive
  // the pool, see the destructor). Fails when not one thread could be started; with fewer
  // threads than asked, the pool works with those it has.
  static platform::Result<std::unique_ptr<WorkerPool>> Start(size_t tasks, size_t workers, Work work) {
    auto state = std::make_shared<State>(tasks, std::move(work));
    std::unique_ptr<WorkerPool> pool(new WorkerPool(state));
    for (size_t i = 0; i < std::min(workers, tasks); ++i) {
      try {
        pool->threads_.emplace_back(&WorkerPool::Serve, state);
      } catch (const std::system_error& e) {
        if (pool->threads_.empty()) return platform::Fail(std::string("cannot start a worker: ") + e.what());
        break;
      }
    }
    return pool;
  }

  // Waits until every task has run, or until `deadline` (none: no limit), and gives the output
  // of each task that ran to its end, by task; an absent one did not. No task starts after this.
  std::vector<std::optional<Output>> Collect(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(state_->mu);
    const auto all_ran = [&] { return state_->finished == state_->outputs.size(); };
    if (deadline) {
      state_->changed.wait_until(lock, *deadline, all_ran);
    } else {
      state_->changed.wait(lock, all_ran);
    }
    state_->closed = true;
    // Element by element: a worker still running may store its output in its own place later.
    std::vector<std::optional<Output>> outputs(state_->outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i] = std::move(state_->outputs[i]);
    return outputs;
  }

  // Joins the workers when none is running a task. Otherwise leaves them running: each holds the
  // state it needs, and one held by a task that never ends goes with the process, which must
  // then end by std::_Exit (see EndWithoutWaiting), not by exit, which would destroy what the
  // task may still be using.
  ~WorkerPool() {
    bool idle;
    {
      std::lock_guard lock(state_->mu);
      state_->closed = true;
      idle = state_->finished == state_->started;
    }
    for (std::thread& thread : threads_) {
      if (idle) {
        thread.join();
      } else {
        thread.detach();
      }
    }
  }

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

 private:
  struct State {
    State(size_t tasks, Work w) : outputs(tasks), work(std::move(w)) {}
    std::mutex mu;
    std::condition_variable changed;
    size_t started = 0;   // tasks handed out
    size_t finished = 0;  // tasks run to their end
    bool closed = false;  // no task starts any more
    std::vector<std::optional<Output>> outputs;
    const Work work;
  };

  explicit WorkerPool(std::shared_ptr<State> state) : state_(std::move(state)) {}

  static void Serve(const std::shared_ptr<State>& state) {
    for (;;) {
      size_t task;
      {
        std::lock_guard lock(state->mu);
        if (state->closed || state->started == state->outputs.size()) return;
        task = state->started++;
      }
      Output output = state->work(task);
      {
        std::lock_guard lock(state->mu);
        state->outputs[task] = std::move(output);
        ++state->finished;
      }
      state->changed.notify_all();
    }
  }

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

}  // namespace companions
