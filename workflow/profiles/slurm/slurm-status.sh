#!/bin/sh
# Snakemake's cluster-status command: prints running, success or failed for
# the Slurm job whose id sbatch --parsable gave ("id" or "id;cluster").
# Accounting (sacct) knows every end, CANCELLED, TIMEOUT and OUT_OF_MEMORY
# included; without it, scontrol knows a job for a few minutes after it ends.
id=${1%%;*}
state=$(sacct -j "$id" -X -n -P -o State 2>/dev/null | head -n 1)
if [ -z "$state" ]; then
  info=$(scontrol show job "$id" 2>&1)
  state=$(printf '%s\n' "$info" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1)
  # Slurm no longer knows the job and keeps no account of it: its end is
  # unknown, so it is taken as failed rather than waited for for ever.
  if [ -z "$state" ] && printf '%s\n' "$info" | grep -q 'Invalid job id'; then
    echo failed
    exit 0
  fi
fi
case ${state%% *} in
  COMPLETED) echo success ;;
  PENDING | CONFIGURING | RUNNING | COMPLETING | REQUEUED | REQUEUE_FED | REQUEUE_HOLD | RESIZING | \
    SUSPENDED | STOPPED | SIGNALING | STAGE_OUT | RESV_DEL_HOLD | "") echo running ;;
  *) echo failed ;;
esac
