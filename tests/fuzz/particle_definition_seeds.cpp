// Writes particle-definition seeds into the directory argv[1]: the test fixtures' kinds (radius
// mode, a named config, embedded zlib and gzip pictures, folders in texture names) and the
// game's three definitions as the resource generator writes them, where it can run here.
#include "SeedFiles.h"

#include "../scene/particles/ParticleTestSupport.h"

#include <cstdlib>
#include <string>

using namespace kite_test;

int main(int argc, char** argv)
{
    const char* dir = seedfiles::directory(argc, argv);
    if (!dir) {
        return 1;
    }
    const fixtures::Bytes picture = pngOf(2, 2, 200, 100, 50);
    const std::vector<Key> radius = {integer("maxParticles", 8), integer("emitterType", 1), real("maxRadius", 20),
                                     real("minRadius", -1), real("rotatePerSecond", 90), real("particleLifespan", 1),
                                     real("angleVariance", 180), text("textureFileName", "a/b.png")};
    const std::vector<Key> named = {integer("maxParticles", 4), text("configName", "swirl"), integer("emitterType", 1),
                                    real("maxRadius", 12.7), real("particleLifespan", 0.5),
                                    text("textureFileName", "b.png")};
    const std::vector<Key> zlibbed = steadyGravity(6, 1, 40, 90)
                                     + std::vector<Key>{text("textureFileName", "gone.png"),
                                                        text("textureImageData", base64(zlibOf(picture)))};
    const std::vector<Key> gzipped =
        steadyGravity(6, 1, 40, 90) + std::vector<Key>{text("textureImageData", base64(fixtures::gzip(picture)))};
    bool ok = seedfiles::write(dir, "radius.plist", definition(radius))
              && seedfiles::write(dir, "named_config.plist", definition(named))
              && seedfiles::write(dir, "embedded_zlib.plist", definition(zlibbed))
              && seedfiles::write(dir, "embedded_gzip.plist", definition(gzipped));
#ifdef KITE_TOOLS_DIR
    // The generator needs Debian's python3 with cairo and PIL; without them these seeds are left out.
    const std::string command = "/usr/bin/python3 -B -c 'import sys; sys.path.insert(0, sys.argv[1]); "
                                "from resgen import extras; [extras.write_particle(n, sys.argv[2]) for n in "
                                "extras.PARTICLES]' '" KITE_TOOLS_DIR "' '" + std::string(dir) + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "particle seeds: the game's definitions were not generated\n");
    }
#endif
    return ok ? 0 : 1;
}
