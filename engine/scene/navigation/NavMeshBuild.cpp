/*
 * Builds a NavMesh from a triangle list. build checks the input, cuts the ground into square tiles
 * and has buildTileLayers voxelise each one with Recast into flat layers. The layers go to a
 * Detour tile cache, which makes the navigation mesh's tiles from them, and a query and a crowd
 * are set up on the result. Layer buffers change hands on the way: the list owns them until the
 * cache accepts them. The first failing step is logged and ends the build, and create then returns
 * null.
 */
#include "scene/navigation/NavMesh.h"

#include "foundation/Log.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kite {

namespace {

constexpr int kQueryNodes = 2048;
// Detour packs tile and polygon indices of a reference into 22 bits.
constexpr int kIndexBits = 22;
// At 14 bits there are 16384 tiles and 8 bits left for polygons, 256 to a tile; more tile bits
// would leave fewer still.
constexpr int kMaxTileBits = 14;
constexpr unsigned char kGroundArea = 0;
// Detour's query filter passes a polygon only if the two share a flag, so one without flags cannot
// be walked on.
constexpr unsigned short kWalkFlag = 0x01;
// Recast's layer builder writes past its buffers when more walkable surfaces than this (43 in
// a plain stack of floors) lie over one another, so a deeper stack is refused before it runs.
constexpr int kMaxStackedSurfaces = 32;

// Tile layers are kept as they are: they are small and live in memory.
struct PassThroughCompressor : public dtTileCacheCompressor {
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override
    {
        return copy(buffer, bufferSize, compressed, maxCompressedSize, compressedSize);
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int maxBufferSize, int* bufferSize) override
    {
        return copy(compressed, compressedSize, buffer, maxBufferSize, bufferSize);
    }
    // Shared by both directions. Too small a buffer fails before anything is written, and *copied
    // is then left as it was.
    static dtStatus copy(const unsigned char* from, int size, unsigned char* to, int room, int* copied)
    {
        if (size > room) {
            return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        }
        std::memcpy(to, from, static_cast<size_t>(size));
        *copied = size;
        return DT_SUCCESS;
    }
};

// Each rebuilt tile: walkable polygons get the ground area and the walk flag, and the
// off-mesh connections are handed over.
struct MeshProcess : public dtTileCacheMeshProcess {
    explicit MeshProcess(const NavMesh::GeomData* geom) : geomData(geom) {}
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override
    {
        for (int i = 0; i < params->polyCount; ++i) {
            if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA) {
                polyAreas[i] = kGroundArea;
            }
            if (polyAreas[i] == kGroundArea) {
                polyFlags[i] = kWalkFlag;
            }
        }
        // Each tile is offered the whole list; Detour's builder stores the links that start inside
        // that tile. The pointers lead into the vectors of the NavMesh's _geomData, which must
        // keep their contents as long as tiles can be rebuilt.
        if (geomData->offMeshConCount > 0) {
            params->offMeshConVerts = geomData->offMeshConVerts.data();
            params->offMeshConRad = geomData->offMeshConRads.data();
            params->offMeshConDir = geomData->offMeshConDirs.data();
            params->offMeshConAreas = geomData->offMeshConAreas.data();
            params->offMeshConFlags = geomData->offMeshConFlags.data();
            params->offMeshConUserID = geomData->offMeshConIds.data();
            params->offMeshConCount = geomData->offMeshConCount;
        }
    }
    const NavMesh::GeomData* geomData;
};

// Recast's own errors go to the log.
class BuildContext : public rcContext {
public:
    BuildContext() : rcContext(true) {}

protected:
    void doLog(const rcLogCategory category, const char* message, const int length) override
    {
        if (category == RC_LOG_ERROR) {
            kite::log("NavMesh: %.*s", length, message);
        }
    }
};

// Frees nothing by itself: data comes from Detour's allocator, and whoever holds the entry must
// dtFree it or pass it to the tile cache.
struct TileLayer {
    unsigned char* data;
    int size;
};

bool failed(const char* step)
{
    log("NavMesh: %s failed", step);
    return false;
}

struct HeightfieldDeleter {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
    void operator()(rcHeightfieldLayerSet* p) const { rcFreeHeightfieldLayerSet(p); }
};

// Rasterises the triangles into one tile's heightfield and appends its layers.
bool buildTileLayers(BuildContext* ctx, const rcConfig& base, const float* bmin, const float* verts, int vertexCount,
                     const int* tris, int triangleCount, int tx, int ty, std::vector<TileLayer>* layers)
{
    rcConfig cfg = base;
    // The border widens the tile on each side so that erosion at its edge sees the geometry
    // beyond. With 32 cells of 0.5 and a border of 4, tile 1 spans 16 to 32 from the origin and is
    // rasterised from 14 to 34: 40 cells, which is cfg.width. The y bounds stay those of the whole
    // mesh.
    const float tileWorld = static_cast<float>(cfg.tileSize) * cfg.cs;
    const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
    cfg.bmin[0] = bmin[0] + static_cast<float>(tx) * tileWorld - border;
    cfg.bmin[2] = bmin[2] + static_cast<float>(ty) * tileWorld - border;
    cfg.bmax[0] = bmin[0] + static_cast<float>(tx + 1) * tileWorld + border;
    cfg.bmax[2] = bmin[2] + static_cast<float>(ty + 1) * tileWorld + border;

    std::unique_ptr<rcHeightfield, HeightfieldDeleter> solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        return failed("creating a tile's heightfield");
    }
    // Zero is Recast's null area. The call below marks only the triangles within the slope limit;
    // the others are still rasterised, as obstacles.
    std::vector<unsigned char> areas(static_cast<size_t>(triangleCount), 0);
    rcMarkWalkableTriangles(ctx, cfg.walkableSlopeAngle, verts, vertexCount, tris, triangleCount, areas.data());
    if (!rcRasterizeTriangles(ctx, verts, vertexCount, tris, areas.data(), triangleCount, *solid,
                              cfg.walkableClimb)) {
        return failed("rasterising the triangles");
    }
    // The order matters: this filter lets the agent step onto low obstacles standing on walkable
    // floor, and could undo the ledge filter if it ran after it.
    rcFilterLowHangingWalkableObstacles(ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, HeightfieldDeleter> compact(rcAllocCompactHeightfield());
    if (!compact || !rcBuildCompactHeightfield(ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *compact)) {
        return failed("building a tile's compact heightfield");
    }
    if (!rcErodeWalkableArea(ctx, cfg.walkableRadius, *compact)) {
        return failed("eroding the walkable area");
    }
    // A compact cell's count is the number of walkable spans in its column, so the largest is the
    // tile's deepest stack: a bridge over a road gives 2.
    int stacked = 0;
    for (int i = 0; i < compact->width * compact->height; ++i) {
        stacked = std::max(stacked, static_cast<int>(compact->cells[i].count));
    }
    if (stacked > kMaxStackedSurfaces) {
        log("NavMesh: building a tile's heightfield layers failed: %d walkable surfaces lie over one another "
            "(at most %d)",
            stacked, kMaxStackedSurfaces);
        return false;
    }
    std::unique_ptr<rcHeightfieldLayerSet, HeightfieldDeleter> set(rcAllocHeightfieldLayerSet());
    if (!set || !rcBuildHeightfieldLayers(ctx, *compact, cfg.borderSize, cfg.walkableHeight, *set)) {
        return failed("building a tile's heightfield layers");
    }
    PassThroughCompressor compressor;
    for (int i = 0; i < set->nlayers; ++i) {
        const rcHeightfieldLayer& layer = set->layers[i];
        dtTileCacheLayerHeader header;
        std::memset(&header, 0, sizeof(header));
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = tx;
        header.ty = ty;
        header.tlayer = i;
        dtVcopy(header.bmin, layer.bmin);
        dtVcopy(header.bmax, layer.bmax);
        // The grid sizes fit a byte because settingsAreValid caps the tile with both borders at
        // 255 cells.
        header.width = static_cast<unsigned char>(layer.width);
        header.height = static_cast<unsigned char>(layer.height);
        header.minx = static_cast<unsigned char>(layer.minx);
        header.maxx = static_cast<unsigned char>(layer.maxx);
        header.miny = static_cast<unsigned char>(layer.miny);
        header.maxy = static_cast<unsigned char>(layer.maxy);
        header.hmin = static_cast<unsigned short>(layer.hmin);
        header.hmax = static_cast<unsigned short>(layer.hmax);
        TileLayer built{nullptr, 0};
        if (dtStatusFailed(dtBuildTileCacheLayer(&compressor, &header, layer.heights, layer.areas, layer.cons,
                                                 &built.data, &built.size))) {
            return failed("building a tile-cache layer");
        }
        layers->push_back(built);
    }
    return true;
}

bool settingsAreValid(const NavMeshBuildSettings& s)
{
    // A tile with its border must fit the layers' one-byte sizes.
    const int border = static_cast<int>(std::ceil(s.agentRadius / s.cellSize)) + 3;
    // With a radius of 0.5 and cells of 0.25 the border is 2 + 3 = 5 cells, so a tile may have up
    // to 245: 245 + 10 = 255. build computes its border by the same formula, and the two must stay
    // alike.
    return s.cellSize > 0.0f && s.cellHeight > 0.0f && s.agentRadius >= 0.0f && s.agentHeight > 0.0f
           && s.agentMaxClimb >= 0.0f && s.agentMaxSlope >= 0.0f && s.agentMaxSlope < 90.0f && s.tileSize > 0
           && s.tileSize + 2 * border <= 255 && s.maxAgents > 0 && s.maxObstacles > 0;
}

} // namespace

// build stops at its first failure and leaves what it has set in the members, so cleaning up is
// left to the destructor that delete runs.
NavMesh* NavMesh::create(const std::vector<Vec3>& vertices, const std::vector<int>& indices,
                         const NavMeshBuildSettings& settings,
                         const std::vector<NavMeshOffMeshConnection>& offMeshConnections)
{
    auto* navMesh = new (std::nothrow) NavMesh();
    if (navMesh && navMesh->build(vertices, indices, settings, offMeshConnections)) {
        navMesh->autorelease();
        return navMesh;
    }
    delete navMesh;
    return nullptr;
}

// Checks all its input before it changes a member. The link arrays are appended to, not replaced,
// which relies on its running once on a fresh object, as create does.
bool NavMesh::build(const std::vector<Vec3>& vertices, const std::vector<int>& indices,
                    const NavMeshBuildSettings& settings,
                    const std::vector<NavMeshOffMeshConnection>& offMeshConnections)
{
    if (indices.size() < 3 || vertices.empty()) {
        log("NavMesh: checking the geometry failed: there are no triangles");
        return false;
    }
    if (indices.size() % 3 != 0) {
        log("NavMesh: checking the geometry failed: %zu indices do not make whole triangles", indices.size());
        return false;
    }
    // Recast reads vertices through these indices unchecked, so a bad one has to be stopped here.
    for (int index : indices) {
        if (index < 0 || static_cast<size_t>(index) >= vertices.size()) {
            log("NavMesh: checking the geometry failed: index %d is out of range (%zu vertices)", index,
                vertices.size());
            return false;
        }
    }
    if (!settingsAreValid(settings)) {
        return failed("checking the build settings");
    }

    // Each link adds six floats to the vertices, start then end, and one entry to each other
    // array, so the arrays stay in step. Ids run 1000, 1001 and on, taken from the count before it
    // is raised.
    for (const NavMeshOffMeshConnection& link : offMeshConnections) {
        for (const Vec3* end : {&link.start, &link.end}) {
            _geomData.offMeshConVerts.insert(_geomData.offMeshConVerts.end(), {end->x, end->y, end->z});
        }
        _geomData.offMeshConRads.push_back(link.radius);
        _geomData.offMeshConDirs.push_back(link.bidirectional ? DT_OFFMESH_CON_BIDIR : 0);
        _geomData.offMeshConAreas.push_back(kGroundArea);
        _geomData.offMeshConFlags.push_back(kWalkFlag);
        _geomData.offMeshConIds.push_back(static_cast<unsigned int>(1000 + _geomData.offMeshConCount));
        ++_geomData.offMeshConCount;
    }

    std::vector<float> verts;
    verts.reserve(vertices.size() * 3);
    for (const Vec3& v : vertices) {
        verts.insert(verts.end(), {v.x, v.y, v.z});
    }
    const int vertexCount = static_cast<int>(vertices.size());
    const int triangleCount = static_cast<int>(indices.size() / 3);
    float bmin[3];
    float bmax[3];
    rcCalcBounds(verts.data(), vertexCount, bmin, bmax);
    int gridWidth = 0;
    int gridHeight = 0;
    rcCalcGridSize(bmin, bmax, settings.cellSize, &gridWidth, &gridHeight);
    const int ts = settings.tileSize;
    // Rounded up, so a partly filled tile at the far edge still counts: 100 cells in tiles of 32
    // give (100 + 31) / 32 = 4.
    const int tilesWide = (gridWidth + ts - 1) / ts;
    const int tilesHigh = (gridHeight + ts - 1) / ts;

    rcConfig cfg;
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.cs = settings.cellSize;
    cfg.ch = settings.cellHeight;
    cfg.walkableSlopeAngle = settings.agentMaxSlope;
    // Rounding to whole cells never favours the agent: height and radius go up, climb goes down.
    // With cells of 0.25, a height of 1.8 becomes 8, a climb of 0.9 becomes 3 and a radius of 0.6
    // becomes 3, which makes the border 6.
    cfg.walkableHeight = static_cast<int>(std::ceil(settings.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(settings.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(settings.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = ts;
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = ts + cfg.borderSize * 2;
    cfg.height = ts + cfg.borderSize * 2;
    dtVcopy(cfg.bmin, bmin);
    dtVcopy(cfg.bmax, bmax);

    BuildContext ctx;
    std::vector<TileLayer> layers;
    // The buffers are raw, so a failure before the tile cache has taken them must go through here.
    const auto freeLayers = [&layers] {
        for (TileLayer& layer : layers) {
            dtFree(layer.data);
        }
        layers.clear();
    };
    for (int ty = 0; ty < tilesHigh; ++ty) {
        for (int tx = 0; tx < tilesWide; ++tx) {
            if (!buildTileLayers(&ctx, cfg, bmin, verts.data(), vertexCount, indices.data(), triangleCount, tx, ty,
                                 &layers)) {
                freeLayers();
                return false;
            }
        }
    }

    // Every layer is a tile, and obstacles rebuild them in place, so that is room enough.
    const int tileCount = std::max(1, static_cast<int>(layers.size()));
    // Rounded up to a power of two, since a reference holds the tile index in whole bits: 100
    // layers need 128 slots, so 7 bits, and 15 are left for polygons, 32768 to a tile. The floor
    // of 1 above covers geometry without a walkable layer, which gets a single slot.
    const int tileBits = static_cast<int>(dtIlog2(dtNextPow2(static_cast<unsigned int>(tileCount))));
    if (tileBits > kMaxTileBits) {
        freeLayers();
        return failed("fitting the tiles into tile references");
    }
    dtTileCacheParams cacheParams;
    std::memset(&cacheParams, 0, sizeof(cacheParams));
    dtVcopy(cacheParams.orig, bmin);
    cacheParams.cs = cfg.cs;
    cacheParams.ch = cfg.ch;
    cacheParams.width = ts;
    cacheParams.height = ts;
    // In world units, unlike the cell counts in cfg: the tile cache converts them itself.
    cacheParams.walkableHeight = settings.agentHeight;
    cacheParams.walkableRadius = settings.agentRadius;
    cacheParams.walkableClimb = settings.agentMaxClimb;
    cacheParams.maxSimplificationError = cfg.maxSimplificationError;
    cacheParams.maxTiles = 1 << tileBits;
    cacheParams.maxObstacles = settings.maxObstacles;

    // The tile cache keeps plain pointers to these three, and the mesh process one to _geomData,
    // so they must outlive it: rebuilding a tile uses them again.
    _allocator = std::make_unique<dtTileCacheAlloc>();
    _compressor = std::make_unique<PassThroughCompressor>();
    _meshProcess = std::make_unique<MeshProcess>(&_geomData);
    _tileCache = dtAllocTileCache();
    if (!_tileCache
        || dtStatusFailed(_tileCache->init(&cacheParams, _allocator.get(), _compressor.get(), _meshProcess.get()))) {
        freeLayers();
        return failed("setting up the tile cache");
    }

    dtNavMeshParams meshParams;
    std::memset(&meshParams, 0, sizeof(meshParams));
    // Origin and tile size must match the tile cache's, since both address a tile by the same tx
    // and ty.
    dtVcopy(meshParams.orig, bmin);
    meshParams.tileWidth = static_cast<float>(ts) * cfg.cs;
    meshParams.tileHeight = static_cast<float>(ts) * cfg.cs;
    meshParams.maxTiles = 1 << tileBits;
    meshParams.maxPolys = 1 << (kIndexBits - tileBits);
    _navMesh = dtAllocNavMesh();
    if (!_navMesh || dtStatusFailed(_navMesh->init(&meshParams))) {
        freeLayers();
        return failed("setting up the navigation mesh");
    }

    for (size_t i = 0; i < layers.size(); ++i) {
        // With DT_COMPRESSEDTILE_FREE_DATA the cache owns a buffer once addTile succeeds. On a
        // failure at i = 2 of 5, entries 0 and 1 are dropped from the list unfreed and 2 to 4 are
        // freed, so no buffer is freed twice.
        if (dtStatusFailed(_tileCache->addTile(layers[i].data, layers[i].size, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) {
            layers.erase(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(i));
            freeLayers();
            return failed("adding a layer to the tile cache");
        }
    }
    // Forgets the entries without freeing them: the cache owns the data now.
    layers.clear();
    for (int ty = 0; ty < tilesHigh; ++ty) {
        for (int tx = 0; tx < tilesWide; ++tx) {
            // Turns each stored layer at this spot into navigation-mesh polygons, running
            // MeshProcess on the way. A spot without layers succeeds and adds nothing.
            if (dtStatusFailed(_tileCache->buildNavMeshTilesAt(tx, ty, _navMesh))) {
                return failed("building the navigation-mesh tiles");
            }
        }
    }

    // The query and the crowd are bound to _navMesh, so it has to be initialised first.
    _navMeshQuery = dtAllocNavMeshQuery();
    if (!_navMeshQuery || dtStatusFailed(_navMeshQuery->init(_navMesh, kQueryNodes))) {
        return failed("setting up the navigation query");
    }
    _crowd = dtAllocCrowd();
    if (!_crowd || !_crowd->init(settings.maxAgents, settings.agentRadius, _navMesh)) {
        return failed("setting up the crowd");
    }
    return true;
}

} // namespace kite
