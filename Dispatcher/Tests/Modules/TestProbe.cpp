// The shared state of the dispatcher tests and their test modules, under one lock.
#include "TestProbe.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace DpTest {

namespace {

constexpr auto WAIT_LIMIT = std::chrono::seconds(10);

struct PROBE {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> Events;
    std::map<unsigned, BEHAVIOUR> Behaviours;
    std::map<unsigned, DP::CDLL_EcbBase*> ControlBlocks;
    std::set<unsigned> OpenGates;
    std::set<unsigned> Stopped;
    std::map<unsigned, std::vector<uint64_t>> Parked;
};

PROBE& Probe() {
    static PROBE probe;
    return probe;
}

bool WaitFor(std::set<unsigned> PROBE::*set, unsigned moduleId) {
    PROBE& p = Probe();
    std::unique_lock<std::mutex> lock(p.Lock);
    return p.Changed.wait_for(lock, WAIT_LIMIT, [&] { return (p.*set).count(moduleId) != 0; });
}

void Mark(std::set<unsigned> PROBE::*set, unsigned moduleId) {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    (p.*set).insert(moduleId);
    p.Changed.notify_all();
}

} // namespace

void Reset() {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    p.Events.clear();
    p.Behaviours.clear();
    p.OpenGates.clear();
    p.Stopped.clear();
    p.Parked.clear();
}

void KeepParked(unsigned moduleId, uint64_t key) {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    p.Parked[moduleId].push_back(key);
}

std::vector<uint64_t> TakeParked(unsigned moduleId) {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    return std::exchange(p.Parked[moduleId], {});
}

void SetBehaviour(unsigned moduleId, const BEHAVIOUR& behaviour) {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    p.Behaviours[moduleId] = behaviour;
}

BEHAVIOUR GetBehaviour(unsigned moduleId) {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    auto it = p.Behaviours.find(moduleId);
    return it == p.Behaviours.end() ? BEHAVIOUR{} : it->second;
}

void Record(const std::string& event) {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    p.Events.push_back(event);
}

std::vector<std::string> Events() {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    return p.Events;
}

size_t Count(const std::string& event) {
    std::vector<std::string> events = Events();
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
}

void OpenGate(unsigned moduleId) {
    Mark(&PROBE::OpenGates, moduleId);
}

bool WaitForGate(unsigned moduleId) {
    return WaitFor(&PROBE::OpenGates, moduleId);
}

void Stop(unsigned moduleId) {
    Mark(&PROBE::Stopped, moduleId);
}

bool WaitForStop(unsigned moduleId) {
    return WaitFor(&PROBE::Stopped, moduleId);
}

void SetControlBlock(unsigned moduleId, DP::CDLL_EcbBase* ecb) {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    p.ControlBlocks[moduleId] = ecb;
}

DP::CDLL_EcbBase* ControlBlock(unsigned moduleId) {
    PROBE& p = Probe();
    std::lock_guard<std::mutex> lock(p.Lock);
    auto it = p.ControlBlocks.find(moduleId);
    return it == p.ControlBlocks.end() ? nullptr : it->second;
}

} // namespace DpTest
