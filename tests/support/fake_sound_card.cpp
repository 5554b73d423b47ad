// A fake sound card for tests: an ALSA external control plug-in whose controls come from a
// small state file, so that one plug-in serves every mixer layout. No CI machine has a control
// device with capture sources; every PCM in the tests is a real ALSA device.
//
// Configuration:
//   ctl_type.fakecard { lib "<absolute path of this library>" }
//   ctl.!default { type fakecard; state "<state file>"; events "<fifo>" }
// The state file has one control a line, its name last:
//   int <min> <max> <value> <name>       e.g. int 0 100 75 Master Playback Volume
//   bool <value> <name>                  e.g. bool 1 Master Playback Switch
//   enum <value> <item>|<item>... @ <name>  e.g. enum 0 Mic|Line In|Stereo Mix @ Capture Source
// Every read takes the value from the file and every write rewrites it, so all handles of a
// process share one state. A byte written to the fifo reports every control as changed, which
// is how a test makes a change "from outside".
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Control {
    enum Kind { Integer, Boolean, Enumerated } kind = Integer;
    std::string name;
    long min = 0, max = 1, value = 0;
    std::vector<std::string> items;
};

struct Card {
    snd_ctl_ext_t ext{};
    std::string statePath;
    int fifo = -1;
    int fifoWriter = -1;  // kept open so the fifo never reports end of file
    std::deque<std::size_t> events;
    bool subscribed = false;
};

std::vector<Control> Load(const std::string& path) {
    std::vector<Control> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        if (!(s >> kind)) continue;
        Control c;
        if (kind == "int") {
            c.kind = Control::Integer;
            s >> c.min >> c.max >> c.value;
        } else if (kind == "bool") {
            c.kind = Control::Boolean;
            s >> c.value;
        } else if (kind == "enum") {
            c.kind = Control::Enumerated;
            s >> c.value;
            s.get();
            std::string all;
            std::getline(s, all);
            auto at = all.find(" @ ");
            if (at == std::string::npos) continue;
            std::string list = all.substr(0, at);
            c.name = all.substr(at + 3);
            std::stringstream ls(list);
            std::string item;
            while (std::getline(ls, item, '|')) c.items.push_back(item);
            c.max = static_cast<long>(c.items.size()) - 1;
            out.push_back(c);
            continue;
        } else {
            continue;
        }
        s.get();
        std::getline(s, c.name);
        out.push_back(c);
    }
    return out;
}

void Save(const std::string& path, const std::vector<Control>& controls) {
    std::ostringstream s;
    for (const Control& c : controls) {
        switch (c.kind) {
        case Control::Integer:
            s << "int " << c.min << ' ' << c.max << ' ' << c.value << ' ' << c.name << '\n';
            break;
        case Control::Boolean:
            s << "bool " << c.value << ' ' << c.name << '\n';
            break;
        case Control::Enumerated: {
            s << "enum " << c.value << ' ';
            for (std::size_t i = 0; i < c.items.size(); ++i) s << (i ? "|" : "") << c.items[i];
            s << " @ " << c.name << '\n';
            break;
        }
        }
    }
    const std::string temp = path + ".new";
    std::ofstream(temp) << s.str();
    rename(temp.c_str(), path.c_str());
}

Card* Of(snd_ctl_ext_t* ext) { return static_cast<Card*>(ext->private_data); }

void Close(snd_ctl_ext_t* ext) {
    Card* card = Of(ext);
    if (card->fifo >= 0) close(card->fifo);
    if (card->fifoWriter >= 0) close(card->fifoWriter);
    delete card;
}

int Count(snd_ctl_ext_t* ext) { return static_cast<int>(Load(Of(ext)->statePath).size()); }

int List(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id) {
    auto controls = Load(Of(ext)->statePath);
    if (offset >= controls.size()) return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, controls[offset].name.c_str());
    return 0;
}

snd_ctl_ext_key_t Find(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
    auto controls = Load(Of(ext)->statePath);
    const char* name = snd_ctl_elem_id_get_name(id);
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].name == name) return i;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int Attribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* acc,
              unsigned int* count) {
    auto controls = Load(Of(ext)->statePath);
    if (key >= controls.size()) return -EINVAL;
    switch (controls[key].kind) {
    case Control::Integer: *type = SND_CTL_ELEM_TYPE_INTEGER; break;
    case Control::Boolean: *type = SND_CTL_ELEM_TYPE_BOOLEAN; break;
    case Control::Enumerated: *type = SND_CTL_ELEM_TYPE_ENUMERATED; break;
    }
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = 1;
    return 0;
}

int IntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* min, long* max, long* step) {
    auto controls = Load(Of(ext)->statePath);
    if (key >= controls.size()) return -EINVAL;
    *min = controls[key].min;
    *max = controls[key].max;
    *step = 0;
    return 0;
}

int EnumInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items) {
    auto controls = Load(Of(ext)->statePath);
    if (key >= controls.size()) return -EINVAL;
    *items = static_cast<unsigned int>(controls[key].items.size());
    return 0;
}

int EnumName(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int item, char* name,
             size_t max) {
    auto controls = Load(Of(ext)->statePath);
    if (key >= controls.size() || item >= controls[key].items.size()) return -EINVAL;
    snprintf(name, max, "%s", controls[key].items[item].c_str());
    return 0;
}

int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    auto controls = Load(Of(ext)->statePath);
    if (key >= controls.size()) return -EINVAL;
    *value = controls[key].value;
    return 0;
}

int ReadEnum(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items) {
    auto controls = Load(Of(ext)->statePath);
    if (key >= controls.size()) return -EINVAL;
    *items = static_cast<unsigned int>(controls[key].value);
    return 0;
}

int WriteValue(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long value) {
    auto controls = Load(Of(ext)->statePath);
    if (key >= controls.size()) return -EINVAL;
    if (value < controls[key].min || value > controls[key].max) return -EINVAL;
    const bool changed = controls[key].value != value;
    controls[key].value = value;
    Save(Of(ext)->statePath, controls);
    return changed ? 1 : 0;
}

int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    return WriteValue(ext, key, *value);
}

int WriteEnum(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items) {
    return WriteValue(ext, key, static_cast<long>(*items));
}

void Subscribe(snd_ctl_ext_t* ext, int subscribe) { Of(ext)->subscribed = subscribe != 0; }

int ReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* mask) {
    Card* card = Of(ext);
    char drain[64];
    if (card->fifo >= 0 && read(card->fifo, drain, sizeof drain) > 0) {
        const std::size_t n = Load(card->statePath).size();
        for (std::size_t i = 0; i < n; ++i) card->events.push_back(i);
    }
    if (card->events.empty() || !card->subscribed) return -EAGAIN;
    const std::size_t key = card->events.front();
    card->events.pop_front();
    auto controls = Load(card->statePath);
    if (key >= controls.size()) return -EAGAIN;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, controls[key].name.c_str());
    *mask = SND_CTL_EVENT_MASK_VALUE;
    return 1;
}

int PollRevents(snd_ctl_ext_t* ext, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
    Card* card = Of(ext);
    *revents = (nfds && (pfd[0].revents & POLLIN)) || !card->events.empty() ? POLLIN : 0;
    return 0;
}

const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t c{};
    c.close = Close;
    c.elem_count = Count;
    c.elem_list = List;
    c.find_elem = Find;
    c.get_attribute = Attribute;
    c.get_integer_info = IntegerInfo;
    c.get_enumerated_info = EnumInfo;
    c.get_enumerated_name = EnumName;
    c.read_integer = ReadInteger;
    c.read_enumerated = ReadEnum;
    c.write_integer = WriteInteger;
    c.write_enumerated = WriteEnum;
    c.subscribe_events = Subscribe;
    c.read_event = ReadEvent;
    c.poll_revents = PollRevents;
    return c;
}();

}  // namespace

extern "C" SND_CTL_PLUGIN_DEFINE_FUNC(fakecard) {
    const char* state = nullptr;
    const char* events = nullptr;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
        if (!strcmp(id, "state")) {
            snd_config_get_string(n, &state);
            continue;
        }
        if (!strcmp(id, "events")) {
            snd_config_get_string(n, &events);
            continue;
        }
        return -EINVAL;
    }
    if (!state || access(state, R_OK) != 0) return -ENOENT;
    Card* card = new Card();
    card->statePath = state;
    if (events) {
        card->fifo = open(events, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        card->fifoWriter = open(events, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    snd_ctl_ext_t& ext = card->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    strcpy(ext.id, "fakecard");
    strcpy(ext.driver, "fakecard");
    strcpy(ext.name, "Fake card");
    strcpy(ext.longname, "Fake sound card for tests");
    strcpy(ext.mixername, "Fake mixer");
    ext.poll_fd = card->fifo >= 0 ? card->fifo : -1;
    ext.callback = &kCallbacks;
    ext.private_data = card;
    int rc = snd_ctl_ext_create(&ext, name, mode);
    if (rc < 0) {
        Close(&ext);
        return rc;
    }
    *handlep = ext.handle;
    return 0;
}
extern "C" {
SND_CTL_PLUGIN_SYMBOL(fakecard)
}
