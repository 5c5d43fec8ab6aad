// ResMgr for the game logic, with the handles its caches hold, the asset types by name and the asset groups.
#include "bindings/BindingSupport.h"
#include "bindings/Bindings.h"
#include "resources/GroupName.h"
#include "resources/ResMgr.h"

using namespace platform::interpreter;
using platform::assets::AssetHandle;
using platform::assets::AssetType;
using platform::assets::SceneHandle;
using platform::assets::SubAssetsHandle;
using platform::engine::Object;
using platform::engine::Ref;
using ObjectCallback = std::function<void(Ref<Object>)>;

namespace {

// Awaits the typed load and rewraps its raw pointer as a Ref<Object>, so one ObjectCallback
// signature serves whatever T the type name selects. The task is taken by value because the
// coroutine can outlive the caller's statement; by value, it lives in the coroutine's own frame.
template <class T>
platform::tasks::Task<Ref<Object>> AsObject(platform::tasks::Task<Ref<T>> load) {
  Ref<T> asset = co_await std::move(load);
  co_return Ref<Object>(asset.Get());
}

// Registers the members that the three handle types share, then gives the class builder back so
// that the caller can chain the methods of its own type. H must offer every call used here, or the
// template does not compile. Status crosses as a plain int, so scripts compare numbers, not
// enumerators.
template <class H>
ClassBinding<H> BindHandle(lua_State* L, const char* name) {
  ClassBinding<H> b(L, name);
  b.template Method<[](H& h) { return h.IsDone(); }>("IsDone")
      .template Method<[](H& h) { return static_cast<int>(h.Status()); }>("Status")
      .template Method<[](H& h) { return h.LastError(); }>("LastError")
      .template Method<[](H& h) { return h.IsValid(); }>("IsValid")
      .template Method<[](H& h) { return h.Progress(); }>("Progress")
      .template Method<[](H& h) { return h.Location(); }>("Location")
      .template Method<[](H& h) { h.Release(); }>("Release")
      .template Method<[](H& h, std::function<void()> f) { h.OnCompleted(bindings::Once(std::move(f))); }>("OnCompleted");
  return b;
}

}  // namespace

void BindResMgr(lua_State* L) {
  // The objects that Of makes are what LoadAssetSync below accepts in place of a type name, which
  // selects its other overload.
  ClassBinding<AssetType>(L, "AssetType")
      .Function<[](const std::string& typeName) { return std::make_shared<AssetType>(bindings::AssetTypeNamed(typeName)); }>("Of")
      .Method<[](AssetType& t) { return t.Name(); }>("Name");

  BindHandle<AssetHandle>(L, "AssetHandle")
      .Method<[](AssetHandle& h) { return h.AssetObject(); }>("AssetObject")
      .Method<[](AssetHandle& h) { return h.InstantiateSync(); }>("InstantiateSync");
  BindHandle<SubAssetsHandle>(L, "SubAssetsHandle")
      .Method<[](SubAssetsHandle& h) { return h.AllAssetObjects(); }>("AllAssetObjects");
  BindHandle<SceneHandle>(L, "SceneHandle")
      .Method<[](SceneHandle& h) { return h.SceneObject(); }>("SceneObject")
      .Method<[](SceneHandle& h) { return h.ActivateScene(); }>("ActivateScene");

  ClassBinding<GroupName> groups(L, "GroupName");
  // Runs from 0 through AnimationGroup inclusive and names each constant with ToString. This
  // relies on the enumerators being contiguous and AnimationGroup being the last: one added after
  // it stays unknown to scripts until the bound is moved.
  for (int g = 0; g <= static_cast<int>(GroupName::AnimationGroup); ++g)
    groups.Constant(ToString(static_cast<GroupName>(g)).c_str(), g);

  ClassBinding<ResMgr>(L, "ResMgr")
      .Property<&ResMgr::Instance>("Instance")
      .Constant("DefaultPackage", ResMgr::DefaultPackage)
      .Member<&ResMgr::assetCache>("assetCache")
      .Member<&ResMgr::subAssetCache>("subAssetCache")
      .Member<&ResMgr::subAssetSpCache>("subAssetSpCache")
      .Member<&ResMgr::sceneCache>("sceneCache")
      .Method<[](ResMgr& r, const std::string& path, const std::string& type, ObjectCallback callback) {
        // The type name is a run-time string but LoadAssetAsync needs a compile-time T, so
        // WithAssetType calls this template lambda with the matching T. The lambda captures by
        // reference and moves the callback out, so it has to run during this call and no more than
        // once.
        bindings::WithAssetType(type, [&]<class T>() {
          r.LoadAssetAsync<T>(path, [cb = bindings::Once(std::move(callback))](Ref<T> a) { cb(Ref<Object>(a.Get())); });
        });
      }>("LoadAssetAsync")
      .Method<[](ResMgr& r, const std::string& path, const std::string& type, ObjectCallback callback) {
        // The task that Then returns is dropped on purpose: the script gets nothing back here and
        // receives the asset through its callback.
        bindings::WithAssetType(type, [&]<class T>() {
          (void)bindings::Then<Ref<Object>>(AsObject<T>(r.LoadAssetAsyncNevra<T>(path)), std::move(callback));
        });
      }>("LoadAssetAsyncNevra")
      .Method<[](ResMgr& r, const std::string& path, std::variant<std::string, std::shared_ptr<AssetType>> type)
                  -> std::variant<Ref<Object>, std::shared_ptr<AssetHandle>> {
        // The kind of the third argument decides the result. An AssetType object goes to the
        // overload that takes a type and yields a handle, which the script can query and release;
        // a type name string falls through to the typed load and yields the asset itself.
        if (auto* uncached = std::get_if<std::shared_ptr<AssetType>>(&type)) return r.LoadAssetSync(path, **uncached);
        return bindings::WithAssetType(std::get<std::string>(type),
                                       [&]<class T>() { return Ref<Object>(r.LoadAssetSync<T>(path).Get()); });
      }>("LoadAssetSync")
      .Method<[](ResMgr& r, const std::string& path, std::function<void(ResMgr::SpriteList)> callback) {
        r.LoadSubSpritsAsync(path, bindings::Once(std::move(callback)));
      }>("LoadSubSpritsAsync")
      .Method<[](ResMgr& r, const std::string& name, int mode, std::function<void(platform::engine::Scene)> callback) {
        (void)bindings::Then(r.LoadSceneAsyncNevra(name, static_cast<platform::engine::LoadSceneMode>(mode)),
                             std::move(callback));
      }>("LoadSceneAsyncNevra")
      .Method<&ResMgr::IsLoaded>("IsLoaded")
      .Method<[](ResMgr& r, const std::string& path) { r.UnloadAssetHandle(path); },
              [](ResMgr& r) { r.UnloadAssetHandle(); }>("UnloadAssetHandle")
      .Method<[](ResMgr& r, const std::string& path) { r.UnloadUnusedAssets(path); },
              [](ResMgr& r) { r.UnloadUnusedAssets(); }>("UnloadUnusedAssets");
}
