# Two set-up commands for a fresh Debian 12 machine:
#   make run    install what is missing, configure, build and start velmora
#   make test   install what is missing, configure, build and run every test

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

PACKAGES = build-essential cmake ninja-build pkg-config ccache \
  libsdl1.2-dev libopenal-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libxml2-dev \
  libcurl4-openssl-dev libenet-dev libmozjs-102-dev libboost-dev libnvtt-dev libgl-dev libglu1-mesa-dev \
  xvfb xauth mesa-utils libx11-dev libgtest-dev libgmock-dev zip unzip imagemagick \
  libfreetype-dev fonts-dejavu-core

SUDO = $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run test deps configure build bench fuzz sanitize clean models terrain sample-maps renderer-art fonts

run: build
	./binaries/velmora $(ARGS)

test: build
	tools/run-tests.sh $(BUILD_DIR) $(JOBS)

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

configure: deps
	@[ -f $(BUILD_DIR)/build.ninja ] || cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The sample mod's models and animations, written by our own generator.
models: build
	$(BUILD_DIR)/source/tools/modelgen binaries/data/mods/public

# The sample mod's terrain textures and blend masks, written by our own generator.
terrain: build
	$(BUILD_DIR)/source/tools/terraingen binaries/data/mods/public

# The sample mod's sky set and animated water, written by our own generator.
renderer-art: build
	$(BUILD_DIR)/source/tools/rendererart binaries/data/mods/public

# The sample mod's fonts, rendered from the DejaVu faces by our own tool.
fonts: configure
	cmake --build $(BUILD_DIR) --target fontbuilder
	$(BUILD_DIR)/source/tools/fontbuilder binaries/data/mods/public

bench: build
	cmake --build $(BUILD_DIR) --target benchmarks && tools/run-benchmarks.sh $(BUILD_DIR)

# libFuzzer targets (tests/fuzz/ of each library), clang, in their own folder,
# with their seed corpora in build-fuzz/corpus/<name>/ (made by our own
# writers from the sample mod, by the targets that write seeds when
# VELMORA_FUZZ_WRITE_SEEDS names a folder; -runs=0 lets the others end at
# once); run on demand, e.g.
#   build-fuzz/source/lib/fuzz_zip -max_total_time=600 build-fuzz/corpus/zip
# The script-engine targets (state, scriptval, net_message, replay_log,
# kmp_reader, scenario_xml, gui_page_xml), gui_text_tags and xml run with
# ASAN_OPTIONS=detect_leaks=0 and -detect_leaks=0: the engine's and libxml2's
# own caches, the page, scripting host and fonts that gui_text_tags keeps for
# the whole run (its inputs fill their caches), and the file trace's entries
# in pages the pool reserved itself, look like leaks to LeakSanitizer and slow
# every input. The map, replay and page targets make their simulation or
# scripting host once, at start, and keep it for the whole run; what its
# script runtime allocates is held only from the engine's own mapped heap,
# which LeakSanitizer does not search, so each run ends on a leak report
# whose stacks all end in that start-up.
fuzz: deps
	@[ -f build-fuzz/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVELMORA_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@for f in build-fuzz/source/*/fuzz_*; do \
	  name=$${f##*/fuzz_}; \
	  [ -d build-fuzz/corpus/$$name ] || VELMORA_FUZZ_WRITE_SEEDS=$$PWD/build-fuzz/corpus/$$name $$f -runs=0 >/dev/null 2>&1; \
	done

# The whole test suite under ASan and UBSan, in its own folder. Tests that
# exhaust memory on purpose need a null from malloc, and the guard-page tests
# expect the plain SIGSEGV that ASan would otherwise turn into a report.
sanitize: deps
	@[ -f build-sanitize/build.ninja ] || cmake -S . -B build-sanitize -G Ninja -DVELMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:handle_segv=0 tools/run-tests.sh build-sanitize $(JOBS)

# Regenerates the sample mod's scenario with the engine's own map writer.
sample-maps: configure
	cmake --build $(BUILD_DIR) --target make_sample_scenario
	$(BUILD_DIR)/source/main/make_sample_scenario binaries/data/mods/public

clean:
	rm -rf $(BUILD_DIR) build-fuzz build-sanitize
