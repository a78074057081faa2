// What a door process holds on a data directory that other door processes
// (one per node, each its own caller) use at the same time:
//
// - the data directory's lock, shared (DataLock::acquire_shared): doors
//   run side by side, never beside `serve`, `play` or a writing tool;
// - door/node<N>.lock: one door per node;
// - door/caller-<hex>.lock, the user-id folded to lower case and written in
//   hexadecimal: one node per caller;
// - turns on door/turn.lock: the modules' calls of all doors on the data
//   directory take turns, one call at a time, as the modules of one host
//   are called, so that every read, change and write of a shared file
//   (the player file, IGMLIST.DAT, the visit log) within a call is whole.
//
// All these files are opened beneath the data directory without following
// a symbolic link. The node and caller files are removed as they are let go.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/config/data_lock.h"
#include "host/config/lock_file.h"
#include "host/util/result.h"

namespace host {

inline constexpr const char* kDoorCommand = "obrix-host door";

class DoorShare {
 public:
  // Joins the door processes on data_dir (made when missing) for `node`
  // (1..255). The turn is held when it returns, so that the start-up that
  // follows (the data directory's defaults, the modules' init routines)
  // runs whole before any other door's module call; the runtime's first
  // call ends it. The error says what is in the way: a host or tool that
  // holds the data directory, or a door on the node.
  static Result<std::unique_ptr<DoorShare>> join(const std::filesystem::path& data_dir, int node);

  // Takes the caller's lock: ok, or the text for a caller who is playing on
  // another node already (or whose lock cannot be had). The text names the
  // caller by `name`, as the caller knows it (their name on the board);
  // without one, by the user-id in quotes.
  Status claim_caller(std::string_view userid, std::string_view name = {});

  ~DoorShare();
  DoorShare(const DoorShare&) = delete;
  DoorShare& operator=(const DoorShare&) = delete;

  // True when no other door (nor any other host) was on the data directory
  // when this one joined: its start-up renews what start-ups renew.
  bool first() const { return first_; }
  int node() const { return node_; }

  // Waits for the turn (nothing when held already) and ends it.
  void hold_turn();
  void end_turn();

 private:
  DoorShare(DataLock data, int door_fd, int turn_fd, int node);

  DataLock data_;
  int door_fd_ = -1;  // the door directory
  int turn_fd_ = -1;
  int node_ = 0;
  bool first_ = false;
  bool held_ = false;
  std::filesystem::path door_dir_;  // as the operator knows it, for messages
  std::optional<LockFile> node_lock_;
  std::optional<LockFile> caller_lock_;
};

}  // namespace host
