# The tools the reference client runs with, for the scripts that run it (sourced): a run skips
# (77), saying what is missing, where they are not installed. Sets bsh and work, a folder of the
# run's own that goes when the script ends.
bsh=/usr/share/java/bsh.jar
for tool in java javac xvfb-run; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (scripts/install-deps.sh)"; exit 77; }
done
[ -r "$bsh" ] || { echo "SKIPPED: BeanShell ($bsh, package libbsh-java) is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
