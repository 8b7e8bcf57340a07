// placeholder
namespace Platform {
}
