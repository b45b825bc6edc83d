# Working without the kit (docs/replay.md): a capture of the simulator's scripted scenario, and
# the replay of any capture through the library's native intake.
#   make simulate [CAPTURE=build/demo.cap] [SIMULATE_FLAGS="--seconds 12 --mode measured"]
#   make replay   [CAPTURE=path/to/file.cap] [REPLAY_FLAGS="--fast --channel-key 7"]
# The replay writes its CSV next to the capture (file.replay.csv: a name no capture's name can
# equal, so that the CSV of file.csv is not written over it) and prints the summary.
.PHONY: simulate replay

CAPTURE ?= build/demo.cap
SIMULATE_FLAGS ?=
REPLAY_FLAGS ?=

simulate: build
	build/brix-simulate $(SIMULATE_FLAGS) $(CAPTURE)

# Without CAPTURE the scripted scenario is simulated first, so the target always has a capture.
replay: build
	@if [ ! -f "$(CAPTURE)" ]; then \
	  if [ "$(CAPTURE)" = "build/demo.cap" ]; then build/brix-simulate $(SIMULATE_FLAGS) $(CAPTURE); \
	  else echo "make replay: no capture at $(CAPTURE)" >&2; exit 2; fi; \
	fi
	build/brix-replay $(REPLAY_FLAGS) --csv $(basename $(CAPTURE)).replay.csv $(CAPTURE)
