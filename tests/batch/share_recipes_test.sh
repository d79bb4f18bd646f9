#!/usr/bin/env bash
# The README's recipes for batches past one machine, run here: GNU parallel over ssh (to a
# private ssh server on this machine's loopback), a Slurm job array and a Kubernetes indexed
# job (each task as the runner starts it, with its index in the environment). Each writes,
# with its shares together, exactly the files and bytes of one run of the whole list.
#   share_recipes_test.sh ZTPCONV SOURCE_DIR
set -euo pipefail
ztpconv=$1
source_dir=$2
work=$(mktemp -d)
sshd_pid=""
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "share recipes: $*" >&2; exit 1; }

# The library: copies of the sample model under distinct names, listed one a line.
mkdir -p "$work/models" "$work/whole"
for i in $(seq 1 12); do cp "$source_dir/samples/robot.mqo" "$work/models/robot$i.mqo"; done
ls "$work"/models/*.mqo >"$work/models.txt"
"$ztpconv" -t glb -o "$work/whole" --list "$work/models.txt" >/dev/null
same_as_whole() {
    diff -r "$work/whole" "$1" >/dev/null || fail "$2: the shares did not write what one run writes"
    local lines
    lines=$(cat "$work/reports-$2"/*.jsonl | wc -l)
    [ "$lines" -eq 12 ] || fail "$2: $lines report lines for 12 files"
    echo "share recipes: $2 wrote what one run writes"
}
N=4

# Slurm: sbatch --array=1-4 runs this with SLURM_ARRAY_TASK_ID from 1 to 4.
OUT=$work/slurm; REPORTS=$work/reports-slurm; LIST=$work/models.txt
mkdir -p "$OUT" "$REPORTS"
for task in $(seq 1 $N); do
    SLURM_ARRAY_TASK_ID=$task OUT=$OUT REPORTS=$REPORTS LIST=$LIST N=$N ZTPCONV=$ztpconv sh -c '
        "$ZTPCONV" -t glb -o "$OUT" --shard "$SLURM_ARRAY_TASK_ID/$N" --keep-existing \
            --report "$REPORTS/$SLURM_ARRAY_TASK_ID.jsonl" --list "$LIST"' >/dev/null
done
same_as_whole "$OUT" slurm

# Kubernetes: an indexed job of 4 completions gives JOB_COMPLETION_INDEX from 0 to 3.
OUT=$work/k8s; REPORTS=$work/reports-k8s
mkdir -p "$OUT" "$REPORTS"
for index in $(seq 0 $((N - 1))); do
    JOB_COMPLETION_INDEX=$index OUT=$OUT REPORTS=$REPORTS LIST=$LIST N=$N ZTPCONV=$ztpconv sh -c '
        "$ZTPCONV" -t glb -o "$OUT" --shard "$((JOB_COMPLETION_INDEX + 1))/$N" --keep-existing \
            --report "$REPORTS/$JOB_COMPLETION_INDEX.jsonl" --list "$LIST"' >/dev/null
done
same_as_whole "$OUT" k8s

# GNU parallel over ssh: a private server on the loopback, with its own keys and settings.
ssh_dir=$work/ssh
mkdir -p "$ssh_dir" /run/sshd 2>/dev/null || mkdir -p "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/user_key"
cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
chmod 600 "$ssh_dir/authorized_keys"
started=""
for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 20000))
    cat >"$ssh_dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile $ssh_dir/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
CONF
    "$(command -v sshd)" -D -e -f "$ssh_dir/sshd_config" 2>"$ssh_dir/sshd.log" &
    sshd_pid=$!
    cat >"$ssh_dir/config" <<CONF
Host library-host
    HostName 127.0.0.1
    Port $port
    User $(id -un)
    IdentityFile $ssh_dir/user_key
    IdentitiesOnly yes
    BatchMode yes
    StrictHostKeyChecking no
    UserKnownHostsFile /dev/null
    LogLevel ERROR
CONF
    for wait in $(seq 1 50); do
        if ssh -F "$ssh_dir/config" library-host true 2>/dev/null; then started=1; break; fi
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$started" ] && break
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=""
done
[ -n "$started" ] || { cat "$ssh_dir/sshd.log" >&2; fail "the ssh server for the test did not start"; }

OUT=$work/parallel; REPORTS=$work/reports-parallel
mkdir -p "$OUT" "$REPORTS"
# The recipe, with this test's ssh settings and one host (two job slots) for the list of hosts.
export PARALLEL_SSH="ssh -F $ssh_dir/config"
HOME=$work seq 1 $N | HOME=$work parallel --will-cite --sshlogin 2/library-host \
    "$ztpconv" -t glb -o "$OUT" --shard {}/$N --keep-existing --report "$REPORTS/{}.jsonl" --list "$LIST" >/dev/null
same_as_whole "$OUT" parallel
