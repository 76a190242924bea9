#!/usr/bin/env bash
# Installs what is needed, builds, then runs the example host on the
# simulation library against the simulated arm: a ROS master of its own on a
# free port, the simulated arm, the host with the key script
# examples/simJog.keys (passive, joint space with joint 1 jogged, passive) or
# with the arguments given; all three are stopped by their process ids. It
# prints the master's address (for rostopic and the like from another
# terminal) and how far joint 1 of the simulated arm moved; with the default
# script it fails when the jog did not move joint 1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DW6_BUILD_TESTS=OFF -DW6_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j"$(nproc)" --target arm_host_sim sim_arm

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ros_home=$(mktemp -d)
export ROS_MASTER_URI=http://127.0.0.1:$port ROS_IP=127.0.0.1 ROS_HOME=$ros_home ROS_LOG_DIR=$ros_home
master_pid="" sim_pid="" host_pid="" watch_pid=""
stop_all() {
  for pid in $watch_pid $host_pid $sim_pid $master_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$ros_home"
}
trap stop_all EXIT

rosmaster --core -p "$port" >/dev/null 2>&1 &
master_pid=$!
for _ in $(seq 100); do
  (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
echo "run_sim: ROS master at $ROS_MASTER_URI (ROS_HOME $ros_home)"
"$build_dir/standins/simulation/sim_arm" --q 0,0.6,-0.8,0.2,0,0,0 --load 0.2 &
sim_pid=$!
sleep 0.5  # the simulated arm advertises its topics
# Joint 1's state topic, read from the first state to the last. The key
# script jogs joint 1 for 0.8 s at 0.3 rad/s: a run that moved it less than
# 0.05 rad did not do what it shows.
min_move=0
if [ $# -eq 0 ]; then
  set -- --panel script examples/simJog.keys
  min_move=0.05
fi
/usr/bin/python3 scripts/sim_joint_watch.py 1 10 "$min_move" &
watch_pid=$!
"$build_dir/examples/arm_host_sim" "$@" &
host_pid=$!
status=0
wait "$host_pid" || status=$?
host_pid=""
kill -TERM "$watch_pid" 2>/dev/null || true
if ! wait "$watch_pid"; then
  [ "$status" -ne 0 ] || status=1  # no state of joint 1 came, or the jog did not move it
fi
watch_pid=""
exit "$status"
