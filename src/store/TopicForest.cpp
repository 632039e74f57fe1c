#include "store/TopicForest.h"

#include "store/Connection.h"

TopicForest::TopicForest(const QVector<Topic>& topics)
    : m_topics(topics), m_place(topics.size(), Place::InTree), m_level(topics.size(), -1) {
    m_index.reserve(topics.size());
    for (int i = 0; i < m_topics.size(); ++i)
        m_index.insert(m_topics[i].id, i);
    for (int i = 0; i < m_topics.size(); ++i)
        classify(i);
}

TopicForest TopicForest::read(Connection& conn) {
    QVector<Topic> topics;
    Statement st(conn, "SELECT id, name, itno, preid FROM zt ORDER BY id");
    while (st.step())
        topics.append({st.integer(0), st.value(1).toString(), st.integer(2), st.integer(3),
                       st.value(2).isValid()});
    return TopicForest(topics);
}

// Walks up from one topic until it meets a topic already worked out, a
// level-1 topic, a missing parent or itself again, then fills in the chain.
// Each topic is walked over once, so a forest of any depth costs linear time.
void TopicForest::classify(int start) {
    if (m_level[start] >= 0) return;
    QVector<int> chain;
    QHash<int, int> onChain; // index -> position in chain
    int at = start;
    Place place = Place::InTree;
    int baseLevel = 0; // level of the topic above the chain's top
    for (;;) {
        if (m_level[at] >= 0) {
            place = m_place[at];
            baseLevel = m_level[at];
            break;
        }
        if (onChain.contains(at)) {
            place = Place::Loop;
            break;
        }
        onChain.insert(at, int(chain.size()));
        chain.append(at);
        const qint64 preid = m_topics[at].preid;
        if (preid == 0) {
            baseLevel = 0;
            break;
        }
        const auto parent = m_index.constFind(preid);
        if (parent == m_index.constEnd()) {
            place = Place::MissingParent;
            break;
        }
        at = *parent;
    }
    for (int i = int(chain.size()) - 1; i >= 0; --i) {
        const int index = chain[i];
        m_place[index] = place;
        m_level[index] = place == Place::InTree ? baseLevel + (int(chain.size()) - i) : 0;
    }
}

const TopicForest::Topic* TopicForest::find(qint64 id) const {
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_topics[*it];
}

TopicForest::Place TopicForest::place(qint64 id) const {
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? Place::MissingParent : m_place[*it];
}

int TopicForest::level(qint64 id) const {
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? 0 : m_level[*it];
}

QVector<qint64> TopicForest::path(qint64 id) const {
    const int depth = level(id);
    if (depth <= 0) return {};
    QVector<qint64> out(depth);
    qint64 at = id;
    for (int i = depth - 1; i >= 0; --i) {
        out[i] = at;
        at = find(at)->preid;
    }
    return out;
}
